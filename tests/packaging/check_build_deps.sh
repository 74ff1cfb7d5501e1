#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The package lists of tools/install-deps.sh agree with debian/control: every
# package Build-Depends names is in one of them (debhelper-compat and the
# dh-sequence-* names are debhelper's), and dpkg-checkbuilddeps, dpkg's own
# reading of Build-Depends, finds nothing missing after the install for the
# native build and the armhf and arm64 cross builds (profile cross).
# Usage: tests/packaging/check_build_deps.sh
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
fail=0
listed=$(cat "$src"/tools/deps/*.txt | sed -e 's/#.*//' -e 's/:[a-z0-9]*//' | awk 'NF { print $1 }' | sort -u)
names=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, "") } on && /^[A-Za-z-]+:/ && !/^Build-Depends:/ { on = 0 } on' \
        "$src/debian/control" | tr ',|' '\n\n' | sed -e 's/[[(<].*//' -e 's/:[a-z]*//' | awk 'NF { print $1 }' |
        sed -e 's/^debhelper-compat$/debhelper/' -e 's/^dh-sequence-.*/debhelper/' | sort -u)
for n in $names; do
    if grep -qx "$n" <<< "$listed"; then echo "ok: Build-Depends $n is in tools/deps"; else
        echo "FAIL: Build-Depends $n is in no list of tools/deps"; fail=1; fi
done
cd "$src"
for build in "" "-a armhf -Pcross" "-a arm64 -Pcross"; do
    # shellcheck disable=SC2086
    if out=$(dpkg-checkbuilddeps $build 2>&1); then echo "ok: dpkg-checkbuilddeps ${build:-(native)}"; else
        echo "FAIL: dpkg-checkbuilddeps ${build:-(native)}: $out"; fail=1; fi
done
exit $fail
