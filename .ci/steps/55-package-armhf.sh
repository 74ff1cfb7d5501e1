# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The armhf package of the cross tree (built by 50-armhf.sh), checked like the
# native one; the check needs no emulator.
if [ ! -d build/armhf ]; then
  echo "skip: no build/armhf tree"
  exit 0
fi
tests/packaging/check_package.sh build/armhf
