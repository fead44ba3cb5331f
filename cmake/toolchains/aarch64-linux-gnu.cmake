# Cross build for arm64 Linux (scripts/test-cross.sh aarch64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVA_CROSS_TRIPLET aarch64-linux-gnu)
set(QUORVA_CROSS_MULTIARCH aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
# ctest runs the test programs (and the programs they start) through qemu-user.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
