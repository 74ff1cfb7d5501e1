# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for 64-bit ARM boards (Raspberry Pi 3, 4 and 5 on a 64-bit OS and
# most boards sold now) with Debian's aarch64-linux-gnu toolchain
# (g++-aarch64-linux-gnu); tests run under qemu-aarch64 (qemu-user). time_t and
# file offsets are 64-bit on this target already.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The target's trees only (the toolchain's /usr/aarch64-linux-gnu and Debian's
# arm64 architecture installed beside the host's, tools/deps/arm64.txt);
# programs from the host. As cmake/armhf-toolchain.cmake explains.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The arm64 packages' own loader and libraries, so no -L prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
