# Cross-compiling orvane for Linux on 32-bit ARM with hardware floating point (armhf: 32-bit sizes
# and pointers), with Debian's g++-arm-linux-gnueabihf; programs built here run under
# qemu-arm-static when CTest runs them.
set(ORVANE_CROSS_TRIPLE arm-linux-gnueabihf)
set(ORVANE_CROSS_PROCESSOR arm)
set(ORVANE_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
