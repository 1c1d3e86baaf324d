# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# test programs run under the user-mode emulator qemu-aarch64 (qemu-user),
# which finds the target's C and C++ libraries under the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# KORDANIX_AARCH64_CLANG=ON builds with clang++ for the target instead, with
# the same cross C and C++ libraries.
option(KORDANIX_AARCH64_CLANG "Build with clang++ for aarch64 instead of aarch64-linux-gnu-g++" OFF)
if(KORDANIX_AARCH64_CLANG)
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
  set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
else()
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()

set(KORDANIX_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "The target's libraries, for the emulator")
set(CMAKE_FIND_ROOT_PATH ${KORDANIX_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No emulator, no tests: a missing one fails here rather than later.
find_program(KORDANIX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORDANIX_QEMU_AARCH64} -L ${KORDANIX_AARCH64_SYSROOT})

# The sysroot has no character set converters, which the tool's messages
# need: .ci/install-arm DIR unpacks the target's into DIR, and the emulated
# programs are pointed at them.
set(KORDANIX_AARCH64_GCONV "" CACHE PATH "The target C library's gconv modules, for the emulator")
if(KORDANIX_AARCH64_GCONV)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E GCONV_PATH=${KORDANIX_AARCH64_GCONV})
endif()
