#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package with dpkg-buildpackage from a copy of the working
# tree's files (tracked and new, not ignored: no build tree goes into the
# source), so the checkout itself stays as it is.
#   tools/package.sh [ARCH] [dpkg-buildpackage options]
# ARCH is the machine's own architecture (the default: source and binary
# package) or armhf / arm64 (a cross build, -a ARCH -Pcross, binary only; its
# unit tests run under qemu-user unless -Pnocheck). The results land in
# build/deb/ARCH: the .deb, its -dbgsym .ddeb, the .changes and .buildinfo
# (and the .dsc and .tar.xz of a source build); the build tree stays in
# build/deb/ARCH/corvane-VERSION/build/debian. Jobs: at most 8.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
native=$(dpkg --print-architecture)
arch=${1:-$native}
[ $# -gt 0 ] && shift
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
out=$src/build/deb/$arch
tree=$out/corvane-$version
rm -rf "$out"
mkdir -p "$tree"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf -) | tar -xf - -C "$tree"

jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
export DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
opts=(-us -uc)
if [ "$arch" != "$native" ]; then
    opts+=(-a "$arch" -Pcross -b)
fi
case " $* " in *" -Pnocheck "*|*" --build-profiles=nocheck "*)
    DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS nocheck" ;;
esac
echo "package: dpkg-buildpackage ${opts[*]} $* in $tree (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
(cd "$tree" && dpkg-buildpackage "${opts[@]}" "$@")
ls "$out"
