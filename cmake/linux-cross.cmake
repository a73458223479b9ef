# The part the Linux cross builds share; each of cmake/<triple>.cmake sets ORVANE_CROSS_TRIPLE
# (Debian's name for the target, which prefixes its compiler and names its library directory),
# ORVANE_CROSS_PROCESSOR and ORVANE_CROSS_QEMU (the user-mode emulator that runs its programs),
# then includes this file. Debian 12's own cross compilers (g++-<triple>) and qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ORVANE_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${ORVANE_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${ORVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable, the tests' too, is linked statically: the emulator then runs each without the
# target's dynamic loader and libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ORVANE_QEMU NAMES ${ORVANE_CROSS_QEMU})
if(ORVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU})
endif()
