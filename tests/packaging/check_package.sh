#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks what a built tree installs and packages: a plain `cmake --install`
# into a scratch DESTDIR (layout, unit for that prefix, an operator's
# corvane.cfg left alone, nothing written outside DESTDIR), an install by a
# normal user with --prefix DIR (nothing written outside DIR: the kernel
# refuses it), then a Debian package dpkg-buildpackage made (contents, control
# fields, maintainer scripts, lintian on its .changes, the unit checked by
# systemd-analyze where it is installed).
# Usage: tests/packaging/check_package.sh BUILD_DIR [DEB]   (native or cross tree)
#        tests/packaging/check_package.sh - DEB             (the package alone)
set -u
usage="usage: $0 BUILD_DIR|- [DEB]"
if [ "${1:?$usage}" = - ]; then build=-; else build=$(cd "$1" && pwd); fi
deb=${2:-}
[ -z "$deb" ] || deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
[ "$build" != - ] || [ -n "$deb" ] || { echo "$usage" >&2; exit 2; }
src=$(cd "$(dirname "$0")/../.." && pwd)
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
check() { if eval "$2"; then ok "$1"; else bad "$1"; fi; }  # name, shell test

if [ -n "$deb" ]; then
    pkg=$work/pkg
    dpkg-deb -x "$deb" "$pkg" || { echo "FAIL: $deb does not unpack"; exit 1; }
    daemon=$pkg/usr/bin/corvane
else
    daemon=$build/corvane
fi
if [ "$build" != - ]; then
    for f in corvane corvane-sim; do
        [ -x "$build/$f" ] || { echo "FAIL: $build/$f not built"; exit 1; }
    done
fi

# The package's architecture, from the ELF header of the daemon itself.
case "$(readelf -h "$daemon" | sed -n 's/^ *Machine: *//p')" in
    *X86-64*) arch=amd64 ;;
    ARM) arch=armhf ;;
    AArch64) arch=arm64 ;;
    *) echo "FAIL: unknown machine of $daemon"; exit 1 ;;
esac
echo "# target architecture: $arch"

if [ "$build" != - ]; then

# ---- plain install, default-style prefix, with an operator's configuration in place
root=$work/root
etc=$root/usr/local/etc/corvane
mkdir -p "$etc"
printf 'operator configuration\n' > "$etc/corvane.cfg"
if DESTDIR=$root cmake --install "$build" --prefix /usr/local > "$work/install.log" 2>&1; then
    ok "cmake --install"
else
    bad "cmake --install"; cat "$work/install.log"
fi
for f in bin/corvane bin/corvane-sim; do
    check "install: /usr/local/$f executable" "[ -x '$root/usr/local/$f' ]"
done
check "install: example configuration in <prefix>/etc/corvane" \
    "cmp -s '$src/corvane.cfg.example' '$etc/corvane.cfg.example'"
check "install: existing corvane.cfg untouched" \
    "[ \"\$(cat '$etc/corvane.cfg')\" = 'operator configuration' ]"
check "install: nothing in the machine's /etc" "[ ! -e '$root/etc' ]"
for f in README copyright changelog.gz; do
    check "install: doc $f" "[ -s '$root/usr/local/share/doc/corvane/$f' ]"
done
for f in man8/corvane.8.gz man1/corvane-sim.1.gz; do
    check "install: manual page $f" "gzip -t '$root/usr/local/share/man/$f'"
done
unit=$root/usr/local/lib/systemd/system/corvane.service
check "install: unit in the prefix's lib/systemd/system" "[ -f '$unit' ]"
check "install: unit starts the installed binary" \
    "grep -qx 'ExecStart=/usr/local/bin/corvane' '$unit'"
check "install: unit runs in and waits for <prefix>/etc/corvane" \
    "grep -qx 'WorkingDirectory=/usr/local/etc/corvane' '$unit' && grep -qx 'ConditionPathExists=/usr/local/etc/corvane/corvane.cfg' '$unit'"
outside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log" | grep -v "^$root/")
check "install: nothing written outside DESTDIR" "[ -z '$outside' ]"
[ -z "$outside" ] || printf '  %s\n' "$outside"

# ---- a normal user installs into a directory of their own: whatever tries to
# write outside it fails, so the install must succeed and stay inside. As root
# the install runs as nobody; cmake keeps its list of installed files in the
# build tree, so only that one file is made writable for it.
user_prefix=$work/user-prefix
mkdir -p "$user_prefix"
as_user=()
manifest=$build/install_manifest.txt
if [ "$(id -u)" = 0 ]; then
    chmod 711 "$work"  # nobody must reach its directory
    chown nobody "$user_prefix"
    [ -e "$manifest" ] || : > "$manifest"
    manifest_owner=$(stat -c %u:%g "$manifest")
    chown nobody "$manifest"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
fi
if (cd "$user_prefix" && "${as_user[@]}" env HOME="$user_prefix" cmake --install "$build" --prefix "$user_prefix") \
        > "$work/user-install.log" 2>&1; then
    ok "cmake --install --prefix DIR as $( [ ${#as_user[@]} -gt 0 ] && echo nobody || id -un)"
else
    bad "cmake --install --prefix DIR as a normal user"; cat "$work/user-install.log"
fi
[ -z "${manifest_owner:-}" ] || chown "$manifest_owner" "$manifest"
uunit=$user_prefix/lib/systemd/system/corvane.service
check "user install: example in DIR/etc/corvane" "cmp -s '$src/corvane.cfg.example' '$user_prefix/etc/corvane/corvane.cfg.example'"
check "user install: unit runs in DIR/etc/corvane and waits for its corvane.cfg" \
    "grep -qx 'WorkingDirectory=$user_prefix/etc/corvane' '$uunit' && grep -qx 'ConditionPathExists=$user_prefix/etc/corvane/corvane.cfg' '$uunit' && grep -qx 'ExecStart=$user_prefix/bin/corvane' '$uunit'"
uoutside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/user-install.log" | grep -v "^$user_prefix/")
check "user install: every file inside DIR" "[ -z '$uoutside' ] && grep -q '^-- Installing: $user_prefix/bin/corvane\$' '$work/user-install.log'"
[ -z "$uoutside" ] || printf '  %s\n' "$uoutside"

fi  # the build tree's installs

[ -n "$deb" ] || exit $fail

# ---- the Debian package
check "package file $(basename "$deb") for $arch" "[ \"\$(basename '$deb')\" = corvane_0.95_${arch}.deb ]"

dpkg-deb -c "$deb" > "$work/contents"
has() { awk -v p="./$1" -v m="$2" '$6 == p && $1 ~ m && $2 == "root/root" { f = 1 } END { exit !f }' "$work/contents"; }
for f in usr/bin/corvane usr/bin/corvane-sim; do
    check "contents: $f, root-owned, executable" "has $f '^-rwxr-xr-x'"
done
for f in lib/systemd/system/corvane.service etc/corvane/corvane.cfg.example \
         usr/share/doc/corvane/README usr/share/doc/corvane/copyright usr/share/doc/corvane/changelog.gz \
         usr/share/man/man8/corvane.8.gz usr/share/man/man1/corvane-sim.1.gz \
         usr/share/corvane/monitoring/corvane-rules.yml usr/share/corvane/monitoring/corvane-dashboard.json; do
    check "contents: $f, root-owned, 0644" "has $f '^-rw-r--r--'"
done
check "contents: usr/lib/sysusers.d/corvane.conf, root-owned, 0644" "has usr/lib/sysusers.d/corvane.conf '^-rw-r--r--'"
for f in corvane-rules.yml corvane-dashboard.json; do
    check "contents: monitoring/$f as in the source tree" "cmp -s '$src/monitoring/$f' '$pkg/usr/share/corvane/monitoring/$f'"
done
check "contents: no corvane.cfg of its own" "! grep -q '\./etc/corvane/corvane\.cfg\$' '$work/contents'"

field() { dpkg-deb -f "$deb" "$1"; }
check "control: Package corvane" "[ \"\$(field Package)\" = corvane ]"
check "control: Version 0.95" "[ \"\$(field Version)\" = 0.95 ]"
check "control: Architecture $arch" "[ \"\$(field Architecture)\" = $arch ]"
check "control: Depends names libc6 and libstdc++6" \
    "field Depends | grep -q 'libc6 (>= [0-9.]*)' && field Depends | grep -q 'libstdc++6'"
check "control: Depends names libsystemd0 (sd_notify)" "field Depends | grep -q 'libsystemd0'"
check "control: Depends names libmicrohttpd12 (the status server)" \
    "field Depends | grep -q 'libmicrohttpd12 (>= [0-9.]*)'"
check "control: Maintainer names the project" \
    "field Maintainer | grep -q '^corvane project <[^@ ]*@[^> ]*>\$' && ! field Maintainer | grep -qi 'example\.'"
echo "# Depends: $(field Depends)"
dpkg-deb -I "$deb" > "$work/info"
for s in postinst prerm postrm; do
    check "control: $s present and executable" "grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\\* +$s ' '$work/info'"
done
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
check "control: postinst makes the user (systemd-sysusers), enables and starts the unit" \
    "grep -q '^ *systemd-sysusers .*corvane.conf' '$work/control/postinst' && grep -q \"deb-systemd-helper enable 'corvane.service'\" '$work/control/postinst' && grep -q \"deb-systemd-invoke \\\$_dh_action 'corvane.service'\" '$work/control/postinst'"
check "sysusers: system user corvane, no login, no home" \
    "grep -qx 'u corvane - \"corvane DMR bridge\" /nonexistent /usr/sbin/nologin' '$pkg/usr/lib/sysusers.d/corvane.conf'"
for s in postinst prerm postrm; do
    check "control: $s is valid sh" "sh -n '$work/control/$s'"
done
check "control: the example is a conffile, corvane.cfg is not" \
    "[ \"\$(cat '$work/control/conffiles')\" = /etc/corvane/corvane.cfg.example ]"
check "control: scripts never name corvane.cfg itself except in comments" \
    "! grep -v '^ *#' '$work/control/postinst' '$work/control/prerm' '$work/control/postrm' | grep -q 'corvane\\.cfg'"

# ---- the packaged unit
punit=$pkg/lib/systemd/system/corvane.service
check "unit: starts /usr/bin/corvane" "grep -qx 'ExecStart=/usr/bin/corvane' '$punit'"
check "unit: checks the configuration before the start" "grep -qx 'ExecStartPre=/usr/bin/corvane --check' '$punit'"
check "unit: runs in /etc/corvane as user corvane, skipped without corvane.cfg" \
    "grep -qx 'WorkingDirectory=/etc/corvane' '$punit' && grep -qx 'User=corvane' '$punit' && grep -qx 'ConditionPathExists=/etc/corvane/corvane.cfg' '$punit'"
check "copyright: machine-readable, GPL-2+" \
    "head -1 '$pkg/usr/share/doc/corvane/copyright' | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' && grep -qx 'License: GPL-2+' '$pkg/usr/share/doc/corvane/copyright'"

# ---- lintian, as Debian checks packages: no error, no warning (the accepted
# informational tags are printed; docs/packaging.md says why each stays). On
# the .changes beside the package where there is one: the source package too.
changes=$(dirname "$deb")/corvane_0.95_${arch}.changes
[ -f "$changes" ] || changes=$deb
if command -v lintian >/dev/null; then
    if lintian --fail-on error,warning --display-info "$changes" > "$work/lintian" 2>&1; then
        ok "lintian $(basename "$changes"): no errors, no warnings"
    else
        bad "lintian"
    fi
    grep -v '^running with root privileges' "$work/lintian" | sed 's/^/  /'
else
    echo "skip: lintian not installed, the package is not linted"
fi
check "unit: restarts on every end, without a start limit" \
    "grep -qx 'Restart=always' '$punit' && grep -qx 'StartLimitIntervalSec=0' '$punit'"
check "unit: Type=notify with WatchdogSec=20, AF_UNIX for the notification socket only" \
    "grep -qx 'Type=notify' '$punit' && grep -qx 'WatchdogSec=20' '$punit' && grep -qx 'RestrictAddressFamilies=AF_INET AF_UNIX' '$punit'"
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
