# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the package steps: package_build ARCH TREE [dpkg-buildpackage options]
# builds build/deb/ARCH with tools/package.sh, its log in build/deb/ARCH.log
# (the end of it shown on a failure, the test summary otherwise), then reads
# the hardening off the package and its -dbgsym and checks the package
# (check_package.sh; TREE is the build tree whose installs it checks as well,
# or - for none).
package_build() {
    local arch=$1 tree=$2 log t0
    shift 2
    mkdir -p build/deb
    log=build/deb/$arch.log
    t0=$(date +%s)
    if ! tools/package.sh "$arch" "$@" > "$log" 2>&1; then
        tail -n 100 "$log"; echo "package: dpkg-buildpackage for $arch failed (log $log)"; return 1
    fi
    echo "package: $arch built in $(( $(date +%s) - t0 )) s"
    grep -E 'tests passed|tests failed|Total Test time' "$log" || echo "package: $arch tests not run (nocheck)"
    local dir=build/deb/$arch
    tests/packaging/check_hardening.sh "$dir"/corvane_*_"$arch".deb "$dir"/corvane-dbgsym_*_"$arch".*deb
    tests/packaging/check_package.sh "$tree" "$dir"/corvane_*_"$arch".deb
}
