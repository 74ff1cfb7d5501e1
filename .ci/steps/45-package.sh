# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The Debian source and amd64 package by dpkg-buildpackage (tools/package.sh),
# with the nocheck profile: step 10 ran the same tests on the same sources.
# Build-Depends against tools/deps, the hardening read off the binaries, the
# install layout of the release tree (built by 30-release.sh) and the package's
# contents, control fields and unit, lintian on the .changes (source and binary).
tests/packaging/check_build_deps.sh
source .ci/lib-package.sh
DEB_BUILD_OPTIONS=nocheck package_build amd64 build/release -Pnocheck
