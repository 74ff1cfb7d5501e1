# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The arm64 package: dpkg-buildpackage -a arm64 -Pcross with Debian's
# aarch64-linux-gnu toolchain, its unit tests under qemu-aarch64; then checked
# as 50-armhf.sh checks its own.
source .ci/lib-package.sh
package_build arm64 -
