# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The 32-bit ARM hard-float build (64-bit time_t): cross-built with Debian's
# arm-linux-gnueabihf toolchain, its unit tests run under qemu-arm.
cmake --preset armhf
cmake --build --preset armhf
ctest --preset armhf
# The armhf package (checked by 55-package-armhf.sh).
(cd build/armhf && cpack -G DEB)
