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
echo "== corvane and the simulators for $seconds s; the logs follow =="
ip netns exec "$peers_ns" "$build/corvane-sim" master --config corvane.cfg --time "$seconds" > master.log 2>&1 &
pids+=($!)
ip netns exec "$peers_ns" "$build/corvane-sim" repeater --config corvane.cfg --daemon 192.0.2.1 \
    --other-peer 192.0.2.3:50001 --at 8:peer-login --at 9:peer-keepalive --time "$seconds" > repeater.log 2>&1 &
pids+=($!)
sleep 0.3
ip netns exec "$daemon_ns" "$build/corvane" > corvane.log 2>&1 &
pids+=($!)
sleep "$seconds"
for f in corvane repeater master; do
    echo; echo "===== $f ====="; cat "$f.log"
done
