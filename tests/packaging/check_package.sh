#!/usr/bin/env bash
# Checks what a built tree installs and packages: a plain `cmake --install`
# into a scratch DESTDIR (layout, unit for that prefix, an operator's
# corvane.cfg left alone, nothing written outside DESTDIR), then the Debian
# package cpack builds there (contents, control fields, maintainer scripts, the
# unit checked by systemd-analyze where it is installed).
# Usage: tests/packaging/check_package.sh BUILD_DIR   (native or cross tree)
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
check() { if eval "$2"; then ok "$1"; else bad "$1"; fi; }  # name, shell test

for f in corvane corvane-sim; do
    [ -x "$build/$f" ] || { echo "FAIL: $build/$f not built"; exit 1; }
done

# The package's architecture, from the ELF header of the daemon itself.
case "$(readelf -h "$build/corvane" | sed -n 's/^ *Machine: *//p')" in
    *X86-64*) arch=amd64 ;;
    ARM) arch=armhf ;;
    AArch64) arch=arm64 ;;
    *) echo "FAIL: unknown machine of $build/corvane"; exit 1 ;;
esac
echo "# target architecture: $arch"

# ---- plain install, default-style prefix, with an operator's configuration in place
root=$work/root
mkdir -p "$root/etc/corvane"
printf 'operator configuration\n' > "$root/etc/corvane/corvane.cfg"
if DESTDIR=$root cmake --install "$build" --prefix /usr/local > "$work/install.log" 2>&1; then
    ok "cmake --install"
else
    bad "cmake --install"; cat "$work/install.log"
fi
for f in bin/corvane bin/corvane-sim; do
    check "install: /usr/local/$f executable" "[ -x '$root/usr/local/$f' ]"
done
check "install: example configuration in /etc/corvane" \
    "cmp -s '$src/corvane.cfg.example' '$root/etc/corvane/corvane.cfg.example'"
check "install: existing corvane.cfg untouched" \
    "[ \"\$(cat '$root/etc/corvane/corvane.cfg')\" = 'operator configuration' ]"
for f in README copyright; do
    check "install: doc $f" "[ -s '$root/usr/local/share/doc/corvane/$f' ]"
done
unit=$root/usr/local/lib/systemd/system/corvane.service
check "install: unit in the prefix's lib/systemd/system" "[ -f '$unit' ]"
check "install: unit starts the installed binary" \
    "grep -qx 'ExecStart=/usr/local/bin/corvane' '$unit'"
outside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log" | grep -v "^$root/")
check "install: nothing written outside DESTDIR" "[ -z '$outside' ]"
[ -z "$outside" ] || printf '  %s\n' "$outside"

# ---- the Debian package
rm -f "$build"/corvane_*.deb
if (cd "$build" && cpack -G DEB) > "$work/cpack.log" 2>&1; then
    ok "cpack -G DEB"
else
    bad "cpack -G DEB"; cat "$work/cpack.log"
fi
deb=$build/corvane_0.95_${arch}.deb
if [ ! -f "$deb" ]; then
    bad "package file $(basename "$deb")"; ls "$build"/*.deb 2>/dev/null
    exit 1
fi
ok "package file $(basename "$deb")"

dpkg-deb -c "$deb" > "$work/contents"
has() { awk -v p="./$1" -v m="$2" '$6 == p && $1 ~ m && $2 == "root/root" { f = 1 } END { exit !f }' "$work/contents"; }
for f in usr/bin/corvane usr/bin/corvane-sim; do
    check "contents: $f, root-owned, executable" "has $f '^-rwxr-xr-x'"
done
for f in lib/systemd/system/corvane.service etc/corvane/corvane.cfg.example \
         usr/share/doc/corvane/README usr/share/doc/corvane/copyright; do
    check "contents: $f, root-owned, 0644" "has $f '^-rw-r--r--'"
done
check "contents: no corvane.cfg of its own" "! grep -q '\./etc/corvane/corvane\.cfg\$' '$work/contents'"

field() { dpkg-deb -f "$deb" "$1"; }
check "control: Package corvane" "[ \"\$(field Package)\" = corvane ]"
check "control: Version 0.95" "[ \"\$(field Version)\" = 0.95 ]"
check "control: Architecture $arch" "[ \"\$(field Architecture)\" = $arch ]"
check "control: Depends names libc6 and libstdc++6" \
    "field Depends | grep -q 'libc6 (>= [0-9.]*)' && field Depends | grep -q 'libstdc++6'"
check "control: Maintainer set" "[ -n \"\$(field Maintainer)\" ]"
echo "# Depends: $(field Depends)"
dpkg-deb -I "$deb" > "$work/info"
for s in postinst prerm postrm; do
    check "control: $s present and executable" "grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\\* +$s ' '$work/info'"
done
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm postrm; do
    check "control: $s is valid sh" "sh -n '$work/control/$s'"
done
check "control: the example is a conffile, corvane.cfg is not" \
    "[ \"\$(cat '$work/control/conffiles')\" = /etc/corvane/corvane.cfg.example ]"
check "control: scripts never name corvane.cfg itself except in comments" \
    "! grep -v '^ *#' '$work/control/postinst' '$work/control/prerm' '$work/control/postrm' | grep -q 'corvane\\.cfg'"

# ---- the packaged unit
pkg=$work/pkg
dpkg-deb -x "$deb" "$pkg"
punit=$pkg/lib/systemd/system/corvane.service
check "unit: starts /usr/bin/corvane" "grep -qx 'ExecStart=/usr/bin/corvane' '$punit'"
check "unit: runs in /etc/corvane as user corvane" \
    "grep -qx 'WorkingDirectory=/etc/corvane' '$punit' && grep -qx 'User=corvane' '$punit'"
check "unit: restarts on every end, without a start limit" \
    "grep -qx 'Restart=always' '$punit' && grep -qx 'StartLimitIntervalSec=0' '$punit'"
if command -v systemd-analyze >/dev/null; then
    # verify resolves the unit's dependencies and ExecStart inside --root: give
    # the scratch root the host's targets next to the package's files.
    mkdir -p "$pkg/usr/lib/systemd/system"
    cp -a /lib/systemd/system/*.target "$pkg/usr/lib/systemd/system/" 2>/dev/null
    if out=$(systemd-analyze verify --man=no --root="$pkg" /lib/systemd/system/corvane.service 2>&1) && [ -z "$out" ]; then
        ok "systemd-analyze verify"
    else
        bad "systemd-analyze verify"; printf '%s\n' "$out"
    fi
    # Exposure 0 (locked down) .. 10 (unrestricted); the unit scores about 1.3.
    if systemd-analyze security --help 2>/dev/null | grep -q -- --offline; then
        if systemd-analyze security --offline=yes --threshold=20 --root="$pkg" \
               /lib/systemd/system/corvane.service > "$work/security" 2>&1; then
            ok "systemd-analyze security: $(grep -o 'exposure level.*' "$work/security")"
        else
            bad "systemd-analyze security: exposure above 2.0"; grep -v '✓' "$work/security"
        fi
    fi
else
    echo "skip: systemd-analyze not installed, the unit is not verified"
fi

exit $fail
