# Cross build for i686 Linux (scripts/test-cross.sh i686); its programs run natively.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVA_CROSS_TRIPLET i686-linux-gnu)
set(QUORVA_CROSS_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
