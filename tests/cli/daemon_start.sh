#!/usr/bin/env bash
# Runs the real daemon binary: without a configuration, with an invalid one,
# and with a valid one whose log must reach a pipe line by line.
set -u
corvane=$1
fail=0
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
pid=
cd "$work"

check() {  # name, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"; echo "--- expected"; printf '%s\n' "$2"; echo "--- actual"; printf '%s\n' "$3"
        fail=1
    else
        echo "ok: $1"
    fi
}

out=$("$corvane"); rc=$?
check "missing config: exit status" 0 "$rc"
check "missing config: output" "Initialize Golay-23-12 table
Read Configfile corvane.cfg
Can not read Configfile corvane.cfg" "$(printf '%s\n' "$out" | tail -n +2)"
case "$out" in "Date: "*) echo "ok: date line";; *) echo "FAIL: date line"; fail=1;; esac

printf 'RptrCall=DB0ABC\nRptrID=0\nRptrIP=127.0.0.1\nRptrPort=50000\nMasterIP=127.0.0.1\nRptrQRGtx=1\nRptrQRGrx=2\nMyBridgeID=5\nNetworkKey=zz\n' > corvane.cfg
out=$("$corvane"); rc=$?
check "invalid config: exit status" 0 "$rc"
check "invalid config: output" "Initialize Golay-23-12 table
Read Configfile corvane.cfg
RptrCall=[DB0ABC]
Error in RptrID=[0]
RptrIP=[127.0.0.1]
RptrPort=[50000]
MasterIP=[127.0.0.1]
RptrQRGtx=[1]
RptrQRGrx=[2]
MyBridgeID=[5] {00:00:00:05}
NetworkKey invalid: expected at most 40 hexadecimal digits (0-9, a-f, A-F)!
Configuration file invalid... (7)
Can not read Configfile corvane.cfg" "$(printf '%s\n' "$out" | tail -n +2)"

# A valid configuration on a free port: the thread start lines must arrive
# through the pipe while the daemon runs (line-buffered log).
printf 'RptrCall=DB0ABC\nRptrID=1\nRptrIP=127.0.0.1\nRptrPort=%d\nMasterIP=127.0.0.1\nRptrQRGtx=1\nRptrQRGrx=2\nMyBridgeID=5\nNetworkKey=1\n' \
    $((40000 + $$ % 20000)) > corvane.cfg
mkfifo log
"$corvane" > log &
pid=$!
seen=0
exec 3< log
while IFS= read -r -t 10 line <&3; do
    case "$line" in *"Start Local Repeater Modul  V1.34"*) seen=1; break;; esac
done
if [ "$seen" = 1 ] && kill -0 "$pid" 2>/dev/null; then
    echo "ok: log lines reach a pipe while the daemon runs"
else
    echo "FAIL: no start line through the pipe within 10 s (ports 62005-62007 free?)"; fail=1
fi
exit $fail
