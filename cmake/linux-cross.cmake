# Cross-compiling orvane for Linux on another processor with Debian 12's own cross compiler
# (g++-<triplet>); programs built here run under qemu-<emulator>-static (qemu-user-static) when
# CTest runs them. ORVANE_CROSS_TRIPLE names the processor by its Debian triplet, one of the
# lines of processors.txt beside this file, which gives its emulator and the flags it needs:
#   cmake -B build/x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DORVANE_CROSS_TRIPLE=riscv64-linux-gnu
# (the cross presets set both).
if(NOT ORVANE_CROSS_TRIPLE)
  message(FATAL_ERROR "linux-cross.cmake: set ORVANE_CROSS_TRIPLE to a triplet of "
                      "${CMAKE_CURRENT_LIST_DIR}/processors.txt")
endif()
# The checks CMake compiles while configuring read this file again, the triplet with it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_CROSS_TRIPLE)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/processors.txt orvane_processor_lines REGEX "^[a-z]")
set(orvane_processor_row "")
foreach(line IN LISTS orvane_processor_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(GET fields 2 triplet)
  if(triplet STREQUAL ORVANE_CROSS_TRIPLE)
    set(orvane_processor_row "${fields}")
  endif()
endforeach()
if(NOT orvane_processor_row)
  message(FATAL_ERROR "linux-cross.cmake: ${ORVANE_CROSS_TRIPLE} is no triplet of processors.txt")
endif()
list(GET orvane_processor_row 1 ORVANE_DEBIAN_ARCH)
list(GET orvane_processor_row 3 orvane_emulator)
list(GET orvane_processor_row 5 orvane_flags)

set(CMAKE_SYSTEM_NAME Linux)
# The triplet's first part: what the processor's own uname would say, near enough.
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${ORVANE_CROSS_TRIPLE}")
set(CMAKE_LIBRARY_ARCHITECTURE ${ORVANE_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${ORVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_CROSS_TRIPLE}-g++)
if(NOT orvane_flags STREQUAL "-")
  string(REPLACE "," " " orvane_flags "${orvane_flags}")
  set(CMAKE_C_FLAGS_INIT "${orvane_flags}")
  set(CMAKE_CXX_FLAGS_INIT "${orvane_flags}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tool and the tests are linked statically (CMakeLists.txt): the emulator then runs each
# without the target's dynamic loader and libraries.

find_program(ORVANE_QEMU NAMES qemu-${orvane_emulator}-static)
if(ORVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU})
endif()
