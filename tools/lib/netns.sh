# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by tools/demo.sh and bench/idle_cost.sh: the daemon on one end of a
# veth pair (cvd0, 192.0.2.1), the repeater and master simulators on the other
# (cvs0, 192.0.2.2). A namespace is held by a sleeping process and is gone with
# it, so nothing outlives the script. Needs ip, unshare and nsenter, and the
# right to create network namespaces.

# netns_hold SECONDS: a new network namespace held for at most SECONDS; the
# holder's pid in $netns_holder. It returns once the holder is inside it.
netns_hold() {
    unshare --net sleep "$1" &
    netns_holder=$!
    for _ in $(seq 50); do
        [ "$(readlink "/proc/$netns_holder/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && return 0
        sleep 0.02
    done
}

# netns_enter NAME HOLDER: the array NAME becomes the prefix that runs a command
# in HOLDER's namespace. nsenter execs the command: $! of "${NAME[@]}" cmd & is
# the command's pid.
netns_enter() {
    local -n prefix=$1
    prefix=(nsenter "--net=/proc/$2/ns/net" --)
}

# netns_veth DAEMON_HOLDER PEERS_HOLDER: the veth pair between the two namespaces,
# addressed and up, loopback up on both sides. An empty DAEMON_HOLDER is this
# shell's own namespace.
netns_veth() {
    local d=() p
    netns_enter p "$2"
    [ -z "$1" ] || netns_enter d "$1"
    "${d[@]}" ip link set lo up
    "${d[@]}" ip link add cvd0 type veth peer name cvs0 netns "$2"
    "${d[@]}" ip addr add 192.0.2.1/24 dev cvd0
    "${d[@]}" ip link set cvd0 up
    "${p[@]}" ip link set lo up
    "${p[@]}" ip addr add 192.0.2.2/24 dev cvs0
    "${p[@]}" ip link set cvs0 up
}

# netns_config FILE CALLSIGN: the configuration the daemon and both simulators
# read, for the addresses above.
netns_config() {
    cat > "$1" <<CFG
RptrCall=$2
RptrID=2620001
RptrIP=192.0.2.2
RptrPort=50000
MasterIP=192.0.2.2
RptrQRGtx=439100000
RptrQRGrx=431500000
MyBridgeID=2620099
NetworkKey=00112233445566778899aabbccddeeff01234567
CFG
}

# netns_stop PID...: TERM, up to a second to go, then KILL; reaps them.
netns_stop() {
    local p alive
    for p in "$@"; do kill -TERM "$p" 2>/dev/null || true; done
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        alive=0
        for p in "$@"; do kill -0 "$p" 2>/dev/null && alive=1; done
        [ $alive = 0 ] && break
        sleep 0.1
    done
    for p in "$@"; do kill -KILL "$p" 2>/dev/null || true; done
    wait "$@" 2>/dev/null || true
}
