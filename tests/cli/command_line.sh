#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The daemon binary's command line: --check with its status (and no socket
# opened: the fixed ports stay free and nothing is started), --version,
# --help, an unknown option (usage on standard error, status 2). The second
# argument runs a command with its own /etc/hosts (corvane-own-hosts): the
# name the check looks up is this test's, also on a machine without that file.
set -u
corvane=$1
own_hosts=$2
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

expect() {  # name, expected status, actual status
    if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1 (status $3, expected $2)"; fail=1; fi
}
has() {  # name, text, output
    case "$3" in *"$2"*) echo "ok: $1";; *) echo "FAIL: $1: no '$2' in:"; printf '%s\n' "$3"; fail=1;; esac
}

valid='RptrCall=DB0ABC\nRptrID=1\nRptrIP=127.0.0.1\nRptrPort=50000\nMasterIP=corvane-master.test\nRptrQRGtx=1\nRptrQRGrx=2\nMyBridgeID=5\nNetworkKey=1\n'
printf "$valid" > corvane.cfg
printf "${valid}ColourCode=16\n" > bad.cfg

printf '127.0.0.9 corvane-master.test\n' > hosts
out=$($own_hosts hosts "$corvane" --check 2>&1); rc=$?
expect "--check (corvane.cfg of the working directory): valid" 0 "$rc"
has "--check: the daemon's echo lines" "MasterIP=[corvane-master.test]" "$out"
has "--check: the name's address" "Master corvane-master.test is 127.0.0.9" "$out"
has "--check: the verdict" "Configfile corvane.cfg is valid" "$out"
case "$out" in *"Start "*|*"Initializing"*) echo "FAIL: --check started the daemon"; fail=1;; *) echo "ok: --check starts nothing";; esac

out=$("$corvane" --check bad.cfg 2>&1); rc=$?
expect "--check FILE: invalid" 1 "$rc"
has "--check FILE: the error line" "Error in ColourCode=[16] [0-15]" "$out"
has "--check FILE: the daemon's refusal" "Can not read Configfile bad.cfg" "$out"
printf "${valid}JitterBuffer=2000\n" > bad.cfg
out=$("$corvane" --check bad.cfg 2>&1); rc=$?
expect "--check FILE: JitterBuffer out of range" 1 "$rc"
has "--check FILE: the JitterBuffer line" "Error in JitterBuffer=[2000] [0-1000]" "$out"

out=$("$corvane" --check missing.cfg 2>&1); rc=$?
expect "--check of a missing file" 1 "$rc"
has "--check of a missing file: why" "Can not open missing.cfg: No such file or directory" "$out"

out=$("$corvane" --version 2>&1); rc=$?
expect "--version" 0 "$rc"
case "$out" in "corvane "[0-9]*) echo "ok: --version line";; *) echo "FAIL: --version printed: $out"; fail=1;; esac

out=$("$corvane" --help 2>&1); rc=$?
expect "--help" 0 "$rc"
has "--help: usage" "usage: corvane" "$out"
for key in RptrCall RptrID RptrIP RptrPort MasterIP RptrQRGtx RptrQRGrx MyBridgeID NetworkKey \
           Timeslots ColourCode StatusPort StatusAddress JitterBuffer; do
    has "--help: names $key" "  $key=" "$out"
done
has "--help: the documentation" "corvane(8)" "$out"

out=$("$corvane" --frobnicate 2>/dev/null); rc=$?
err=$("$corvane" --frobnicate 2>&1 >/dev/null)
expect "unknown option" 2 "$rc"
[ -z "$out" ] && echo "ok: unknown option: nothing on standard output" || { echo "FAIL: unknown option wrote to stdout"; fail=1; }
has "unknown option: named" "unknown option or argument: --frobnicate" "$err"
has "unknown option: usage" "usage: corvane" "$err"
"$corvane" --check a b > /dev/null 2>&1; expect "--check with two files" 2 "$?"
exit $fail
