#!/usr/bin/env bash
# Demo: the real daemon against the bundled repeater and master simulators, each
# side in a network namespace of its own joined by a veth pair (needs root).
# Usage: tools/demo.sh [build-dir] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" 2>/dev/null && pwd || echo "${1:-$root/build/default}")
seconds=${2:-25}
if [ "$(id -u)" != 0 ]; then echo "the demo needs root (network namespaces)" >&2; exit 1; fi
if [ ! -x "$build/corvane" ] || [ ! -x "$build/corvane-sim" ]; then
    cmake --preset default >/dev/null && cmake --build --preset default --target corvane corvane-sim
fi

tag=cvdemo$$
daemon_ns=$tag-d
peers_ns=$tag-p
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns del "$daemon_ns" 2>/dev/null || true
    ip netns del "$peers_ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$daemon_ns"
ip netns add "$peers_ns"
ip -n "$daemon_ns" link add cvd0 type veth peer name cvs0 netns "$peers_ns"
ip -n "$daemon_ns" addr add 192.0.2.1/24 dev cvd0
ip -n "$daemon_ns" link set cvd0 up
ip -n "$daemon_ns" link set lo up
ip -n "$peers_ns" addr add 192.0.2.2/24 dev cvs0
ip -n "$peers_ns" addr add 192.0.2.3/24 dev cvs0
ip -n "$peers_ns" link set cvs0 up
ip -n "$peers_ns" link set lo up

cat > "$work/corvane.cfg" <<CFG
RptrCall=DB0DMO
RptrID=2620001
RptrIP=192.0.2.2
RptrPort=50000
MasterIP=192.0.2.2
RptrQRGtx=439100000
RptrQRGrx=431500000
MyBridgeID=2620099
NetworkKey=00112233445566778899aabbccddeeff01234567
CFG

cd "$work"
echo "== corvane and the simulators for $seconds s; a call each way at 12 s and 15 s; the logs follow =="
# One call from the network (to the repeater) and one from a Motorola radio (to the master).
ip netns exec "$peers_ns" "$build/corvane-sim" master --config corvane.cfg --daemon 192.0.2.1 \
    --at 15:call=group,src=2620456,dst=9,superframes=2 --time "$seconds" > master.log 2>&1 &
pids+=($!)
ip netns exec "$peers_ns" "$build/corvane-sim" repeater --config corvane.cfg --daemon 192.0.2.1 \
    --other-peer 192.0.2.3:50001 --at 8:peer-login --at 9:peer-keepalive \
    --at 12:call=group,src=2620123,dst=9,superframes=2,headers=2 --time "$seconds" > repeater.log 2>&1 &
pids+=($!)
sleep 0.3
ip netns exec "$daemon_ns" "$build/corvane" > corvane.log 2>&1 &
pids+=($!)
sleep "$seconds"
for f in corvane repeater master; do
    echo; echo "===== $f ====="; cat "$f.log"
done
echo
echo "===== the calls, as the simulators saw them ====="
grep -h -E '# call [0-9]+ (starts|sent|heard)|# call (starts|sent|received)' repeater.log master.log || true
# Added latency Motorola -> master: the repeater's send and the master's receive of each packet number.
awk '
    function secs(t,  a) { split(t, a, ":"); return a[1] * 3600 + a[2] * 60 + a[3] }
    FNR == 1 { file++ }
    file == 1 && $2 == "tx" && /voice (header|burst|terminator)/ { if (match($0, /packet [0-9]+/)) sent[substr($0, RSTART + 7, RLENGTH - 7)] = secs($1) }
    file == 2 && $2 == "rx" && $3 == "62006" && $5 == 72 { if (match($0, /packet [0-9]+/)) { p = substr($0, RSTART + 7, RLENGTH - 7); if (p in sent) { d[n++] = (secs($1) - sent[p]) * 1000 } } }
    END {
        if (n == 0) { print "no packet of the repeater reached the master"; exit }
        for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (d[j] < d[i]) { t = d[i]; d[i] = d[j]; d[j] = t }
        printf "added latency Motorola -> master over %d packets: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", n, d[int((n - 1) * 0.5)], d[int((n - 1) * 0.99)], d[n - 1]
    }' repeater.log master.log
