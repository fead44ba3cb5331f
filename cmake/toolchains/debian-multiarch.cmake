# Shared part of the Linux cross toolchain files: Debian's QUORVA_CROSS_TRIPLET-gcc/g++, and
# the dependencies as multiarch packages under /usr/lib/QUORVA_CROSS_MULTIARCH
# (scripts/install-deps.sh i686|aarch64 installs them).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORVA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVA_CROSS_MULTIARCH})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUORVA_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
