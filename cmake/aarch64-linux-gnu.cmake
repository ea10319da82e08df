# Cross-compiling for 64-bit ARM Linux with Debian's aarch64-linux-gnu
# compiler, against an arm64 Debian root given as CMAKE_SYSROOT (the arm64
# preset names the one that scripts/build-arm64.sh makes).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
if(NOT IS_DIRECTORY "${CMAKE_SYSROOT}/usr/include/GL")
  message(FATAL_ERROR "CMAKE_SYSROOT (${CMAKE_SYSROOT}) is no arm64 root with GL's headers: "
                      "scripts/build-arm64.sh makes one")
endif()
# Libraries, headers and packages come from the arm64 root; programs run here.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
