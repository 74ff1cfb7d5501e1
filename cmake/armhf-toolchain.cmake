# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for 32-bit ARM hard-float boards with Debian's arm-linux-gnueabihf
# toolchain (g++-arm-linux-gnueabihf); tests run under qemu-arm (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# 64-bit time_t and file offsets for every target: the board's daemon must keep
# its clocks and log stamps past 19 January 2038.
set(CMAKE_C_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")

# Headers, libraries and packages come from the target's trees only; programs
# (qemu, sh, pkg-config) from the host. The target's trees: the cross
# toolchain's own (/usr/arm-linux-gnueabihf) and Debian's armhf architecture
# installed beside the host's (multiarch, tools/deps/armhf.txt): libraries in
# /usr/lib/arm-linux-gnueabihf, found below "/" through the library
# architecture, never the host's /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the armhf .pc files only (libsystemd's says
# libdir=/usr/lib/arm-linux-gnueabihf), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# ctest and gtest_discover_tests run the target's binaries through this. The
# binaries' loader /lib/ld-linux-armhf.so.3 and their shared libraries (the C
# and C++ runtimes, libsystemd) are the armhf packages' own, so qemu-arm needs
# no prefix: one glibc, the one a board has.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
