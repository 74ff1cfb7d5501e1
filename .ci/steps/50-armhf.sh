# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The armhf package (32-bit ARM hard-float, 64-bit time_t): dpkg-buildpackage
# -a armhf -Pcross cross-builds it with Debian's arm-linux-gnueabihf toolchain
# and runs its unit tests under qemu-arm; then the hardening read off it and the
# package checked like the native one (lintian on its .changes).
source .ci/lib-package.sh
package_build armhf -
