#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Resource use of the running daemon: the real corvane between the repeater and
# master simulators (network namespaces, needs root), with both links up.
# Reports CPU (percent of one core, from the threads' run time in
# /proc/PID/task/*/schedstat, nanoseconds; utime+stime ticks where the kernel
# has no schedstat, too coarse for the idle target in the short form), wake-ups a second
# (voluntary context switches of all threads), peak resident memory (VmHWM),
# threads and open descriptors, idle and during a full-duplex call; exits 1
# when the idle targets are missed.
# Usage: bench/idle_cost.sh [--short] [build-dir]    (or CORVANE_IDLE_SHORT=1)
#   full: 30 s idle; short (CI): 10 s idle; then one call each way at once.
#   CORVANE_IDLE_STATUS_PORT=N: with the status server on port N (StatusPort=N),
#   which nobody asks during the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/lib/netns.sh"
short=${CORVANE_IDLE_SHORT:-0}
if [ "${1:-}" = "--short" ]; then short=1; shift; fi
build=$(cd "${1:-$root/build/default}" 2>/dev/null && pwd || echo "${1:-$root/build/default}")
if [ "$(id -u)" != 0 ]; then echo "idle_cost.sh needs root (network namespaces)" >&2; exit 2; fi
if [ ! -x "$build/corvane" ] || [ ! -x "$build/corvane-sim" ]; then
    (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target corvane corvane-sim)
fi

# Targets on a small board's budget: idle, only the supervisor's 1 s tick and
# the keep-alives wake the daemon.
max_idle_cpu=0.05     # percent of one core
max_idle_wakeups=5    # a second
# The daemon's own memory: anonymous pages (heap, stacks, written data;
# RssAnon). VmHWM is shown beside it: it also counts the file pages of libc,
# libstdc++, libsystemd and libmicrohttpd with GnuTLS (about 6 MiB), shared
# with every process that maps them and read back from disk when dropped.
max_private_kib=4096

idle_s=30
[ "$short" = 1 ] && idle_s=10
up_limit=60                      # generous: registration, first keep-alive, login
superframes=10                   # 62 packets, about 3.7 s
call_window=3
total=$((up_limit + idle_s + 30))

work=$(mktemp -d)
pids=() holders=()
cleanup() {
    netns_stop "${pids[@]}" "${holders[@]}"
    rm -rf "$work"
}
trap cleanup EXIT

# One namespace for the daemon, one for the simulators, each held a little
# longer than the run takes.
netns_hold $((total + 30)); daemon_ns=$netns_holder; holders+=("$daemon_ns")
netns_hold $((total + 30)); peers_ns=$netns_holder; holders+=("$peers_ns")
netns_veth "$daemon_ns" "$peers_ns"
netns_config "$work/corvane.cfg" DB0IDL
[ -z "${CORVANE_IDLE_STATUS_PORT:-}" ] || echo "StatusPort=$CORVANE_IDLE_STATUS_PORT" >> "$work/corvane.cfg"
netns_enter in_daemon_ns "$daemon_ns"
netns_enter in_peers_ns "$peers_ns"

cd "$work"
# The calls start on "go" (SIGUSR1), sent once the idle time has been measured.
"${in_peers_ns[@]}" "$build/corvane-sim" master --config corvane.cfg --daemon 192.0.2.1 \
    --at "go:call=group,src=2620456,dst=9,superframes=$superframes" --time "$total" > master.log 2>&1 &
sims=($!)
"${in_peers_ns[@]}" "$build/corvane-sim" repeater --config corvane.cfg --daemon 192.0.2.1 \
    --at "go:call=group,src=2620123,dst=9,superframes=$superframes" --time "$total" > repeater.log 2>&1 &
sims+=($!)
pids+=("${sims[@]}")
sleep 0.3
start=$(date +%s.%N)
"${in_daemon_ns[@]}" "$build/corvane" > corvane.log 2>&1 &   # nsenter execs corvane: same pid
pid=$!
pids+=($pid)

# Seconds since the daemon's start.
elapsed() { awk -v s="$start" -v now="$(date +%s.%N)" 'BEGIN { print now - s }'; }
# CPU seconds of all threads, voluntary context switches of all threads, monotonic seconds.
if [ -r "/proc/self/schedstat" ]; then
    cpu_seconds() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.9f", ns / 1e9 }'; }
else
    cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.9f", ($12 + $13) / hz }' "/proc/$pid/stat"; }
fi
sample() {
    local switches=0 f
    for f in /proc/"$pid"/task/*/status; do
        switches=$((switches + $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$f")))
    done
    echo "$(cpu_seconds) $switches $(awk '{ print $1 }' /proc/uptime)"
}
# "cpu% wakeups/s" between two samples.
rates() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); dt = y[3] - x[3];
    printf "%.3f %.1f\n", 100 * (y[1] - x[1]) / dt, (y[2] - x[2]) / dt }'; }

# Idle is measured from the login on (both links up), however long the start took.
until grep -q 'Sende Anmeldung an DMR Master' corvane.log; do
    if [ "$(cat /proc/$pid/comm 2>/dev/null)" != corvane ]; then echo "the daemon did not start:"; cat corvane.log; exit 1; fi
    if awk -v e="$(elapsed)" -v l="$up_limit" 'BEGIN { exit !(e > l) }'; then
        echo "the links did not come up within $up_limit s:"; cat corvane.log; exit 1
    fi
    sleep 0.2
done
sleep 1   # past the login's own turn
a=$(sample); sleep "$idle_s"; b=$(sample)
read -r idle_cpu idle_wakeups <<< "$(rates "$a" "$b")"
kill -USR1 "${sims[@]}"
sleep 0.3
a=$(sample); sleep "$call_window"; b=$(sample)
read -r call_cpu call_wakeups <<< "$(rates "$a" "$b")"
sleep 1
rss=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
private=$(awk '/^RssAnon/ { print $2 }' "/proc/$pid/status")
threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")
fds=$(ls "/proc/$pid/fd" | wc -l)
to_master=$(grep -c ' rx 62006 .* 72 ' master.log || true)
to_repeater=$(grep -cE ' rx 50000 .* (group|private) voice' repeater.log || true)

verdict() { awk -v v="$1" -v max="$2" 'BEGIN { print (v <= max ? "ok" : "MISSED") }'; }
v_cpu=$(verdict "$idle_cpu" "$max_idle_cpu")
v_wake=$(verdict "$idle_wakeups" "$max_idle_wakeups")
v_private=$(verdict "$private" "$max_private_kib")
echo "corvane resource use, both links up ($build/corvane)${CORVANE_IDLE_STATUS_PORT:+, status server on port $CORVANE_IDLE_STATUS_PORT}"
printf '  %-28s %10s %% of one core   target <= %s %%   %s\n' "idle CPU ($idle_s s)" "$idle_cpu" "$max_idle_cpu" "$v_cpu"
printf '  %-28s %10s /s               target <= %s /s  %s\n' "idle wake-ups" "$idle_wakeups" "$max_idle_wakeups" "$v_wake"
printf '  %-28s %10s %% of one core\n' "call CPU (both ways, $call_window s)" "$call_cpu"
printf '  %-28s %10s /s\n' "call wake-ups" "$call_wakeups"
printf '  %-28s %10s KiB              target <= %s KiB %s\n' "own memory (RssAnon)" "$private" "$max_private_kib" "$v_private"
printf '  %-28s %10s KiB              (shared library pages included)\n' "peak resident (VmHWM)" "$rss"
printf '  %-28s %10s\n' "threads" "$threads" "open file descriptors" "$fds"
printf '  %-28s %10s frames to the master, %s packets to the repeater\n' "call traffic" "$to_master" "$to_repeater"
if [ -n "${CORVANE_IDLE_STATUS_PORT:-}" ] && ! grep -q "^Status page on http://127.0.0.1:$CORVANE_IDLE_STATUS_PORT/" corvane.log; then
    echo "the status server did not start:"; grep -i status corvane.log; exit 1
fi
if [ "$to_master" -lt 20 ] || [ "$to_repeater" -lt 20 ]; then
    echo "the call did not go through both ways; the call figures mean nothing"; exit 1
fi
[ "$v_cpu" = ok ] && [ "$v_wake" = ok ]
