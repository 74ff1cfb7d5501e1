#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the real daemon binary: without a configuration, with an invalid one,
# with a valid one whose log must reach a pipe line by line, and a second one
# beside it that finds its ports taken.
set -u
# A network namespace of its own (loopback alone) where one can be made: the
# fixed ports the daemon binds are then its own, whatever else runs on this
# machine (an installed corvane, another checkout's tests at the same time).
if [ -z "${CORVANE_OWN_NET:-}" ] && command -v unshare > /dev/null && command -v ip > /dev/null; then
    ns=(unshare --net)
    [ "$(id -u)" = 0 ] || ns=(unshare --user --map-root-user --net)
    if "${ns[@]}" true 2> /dev/null; then
        exec env CORVANE_OWN_NET=1 "${ns[@]}" bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
    fi
fi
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
# through the pipe while the daemon runs (line-buffered log), as plain text;
# SIGTERM and SIGINT end it within a second, with status 0 and the stop line last.
port=$((40000 + $$ % 20000))
printf 'RptrCall=DB0ABC\nRptrID=1\nRptrIP=127.0.0.1\nRptrPort=%d\nMasterIP=127.0.0.1\nRptrQRGtx=1\nRptrQRGrx=2\nMyBridgeID=5\nNetworkKey=1\n' \
    "$port" > corvane.cfg
mkfifo log
for sig in TERM INT; do
    "$corvane" > log &
    pid=$!
    seen=0
    exec 3< log
    : > "out.$sig"
    while IFS= read -r -t 10 line <&3; do
        printf '%s\n' "$line" >> "out.$sig"
        case "$line" in *"Start Local Repeater Modul  V1.34"*) seen=1; break;; esac
    done
    if [ "$seen" = 1 ] && kill -0 "$pid" 2>/dev/null; then
        echo "ok: SIG$sig run: log lines reach a pipe while the daemon runs"
    else
        echo "FAIL: SIG$sig run: no start line through the pipe within 10 s (ports 62005-62007 free?)"; fail=1
    fi
    # A second daemon beside the first finds its ports taken: it says which,
    # sends no READY=1 and ends with status 1 at once (the service manager
    # then starts it again) rather than running on without a link.
    if [ "$sig" = TERM ]; then
        second=$(timeout 10 "$corvane" 2>&1); rc=$?
        check "second daemon, ports taken: exit status" 1 "$rc"
        case "$second" in
            *"Failed to bind server socket on IP 0.0.0.0, port 62005, errno=98"*"* Local_Repeater_srv_open() failed"*"Can not open UDP port 62005: Address already in use"*)
                echo "ok: second daemon, ports taken: the port and the reason named" ;;
            *) echo "FAIL: second daemon, ports taken: output"; printf '%s\n' "$second"; fail=1 ;;
        esac
        case "$second" in *"Start "*|*"initialized"*) echo "FAIL: second daemon started threads"; fail=1;; esac
    fi
    # Each thread by its name in ps -L: named as it starts, so wait for the
    # names rather than a time (10 s, a bound no loaded machine reaches).
    want="corvane cv-listener cv-network cv-rdac cv-repeater"
    case "$corvane" in
    *-emulated) echo "skip: SIG$sig run: thread names (ps sees the emulator's threads too)";;
    *)
        names=
        for _ in $(seq 100); do
            names=$(ps -L -o comm= -p "$pid" | sort | tr '\n' ' ' | sed 's/ $//')
            [ "$names" = "$want" ] && break
            sleep 0.1
        done
        check "SIG$sig run: thread names (ps -L -o comm)" "$want" "$names";;
    esac
    # Let the other threads print their start lines before the signal.
    sleep 0.5
    cat <&3 >> "out.$sig" &
    reader=$!
    start_ns=$(date +%s%N)
    kill -"$sig" "$pid"
    wait "$pid"; rc=$?
    took_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
    wait "$reader"
    exec 3<&-
    pid=
    check "SIG$sig: exit status" 0 "$rc"
    if [ "$took_ms" -le 1000 ]; then echo "ok: SIG$sig: ended in $took_ms ms"; else echo "FAIL: SIG$sig: ended after $took_ms ms"; fail=1; fi
    last=$(tail -n 1 "out.$sig")
    case "$last" in
        ???" "???" "??" "??:??:??" "????" Corvane stops on SIG$sig: de-registration sent to the repeater 127.0.0.1:$port")
            echo "ok: SIG$sig: stop line last" ;;
        *) echo "FAIL: SIG$sig: last line: $last"; fail=1 ;;
    esac
    if grep -q "$(printf '[\033\r]')" "out.$sig"; then
        echo "FAIL: SIG$sig: escapes or carriage returns in the plain log"; cat -A "out.$sig" | head -20; fail=1
    else
        echo "ok: SIG$sig: plain log ($(wc -l < "out.$sig") lines, no escapes, no carriage returns)"
    fi
    for l in "TIMER SET Please Wait, 8sek" "[ OK ] Initializing..." "Start Zovu           Modul  V0.01" \
             "Start Repeater RDAC  Modul  V1.01" "Start Voice to Motorola Pthread"; do
        grep -qxF "$l" "out.$sig" || { echo "FAIL: SIG$sig: line missing: $l"; fail=1; }
    done
done
exit $fail
