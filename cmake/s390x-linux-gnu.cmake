# Cross-compiling orvane for Linux on 64-bit IBM Z: big-endian, with Debian's
# g++-s390x-linux-gnu; programs built here run under qemu-s390x-static when CTest runs them.
set(ORVANE_CROSS_TRIPLE s390x-linux-gnu)
set(ORVANE_CROSS_PROCESSOR s390x)
set(ORVANE_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
