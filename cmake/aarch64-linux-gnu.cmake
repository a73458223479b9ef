# Cross-compiling orvane for Linux on 64-bit ARM (arm64), little-endian, with Debian's
# g++-aarch64-linux-gnu; programs built here run under qemu-aarch64-static when CTest runs them.
set(ORVANE_CROSS_TRIPLE aarch64-linux-gnu)
set(ORVANE_CROSS_PROCESSOR aarch64)
set(ORVANE_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
