# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# Install layout and Debian package of the release tree (built by 30-release.sh):
# a scratch-DESTDIR install, cpack -G DEB, contents, control fields, the unit.
tests/packaging/check_package.sh build/release
