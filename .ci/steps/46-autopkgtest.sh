# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# debian/tests on the amd64 package of 45-package.sh installed on this machine
# (autopkgtest's null testbed, needs root): corvane --check of the shipped
# example and the demo on the installed binaries. The package is purged again
# afterwards unless it was installed before.
[ "$(id -u)" = 0 ] || { echo "autopkgtest: needs root (it installs the package)"; exit 1; }
dir=build/deb/amd64
dsc=$(ls "$dir"/corvane_*.dsc)
deb=$(ls "$dir"/corvane_*_amd64.deb)
# It installs the package on this machine: two runs at once (checkouts side by
# side) take turns rather than meet in dpkg.
exec 9> /var/lock/corvane-ci-autopkgtest
flock 9
before=$(dpkg-query -W -f='${Status}' corvane 2>/dev/null || true)
status=0
autopkgtest --output-dir "$dir/autopkgtest" "$dsc" "$deb" -- null || status=$?
if [ "$before" != "install ok installed" ]; then
    dpkg --purge corvane > /dev/null || true
fi
exit $status
