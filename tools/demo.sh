#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The demo: the real daemon between the bundled repeater and master simulators,
# the daemon in one network namespace, both simulators in another, joined by a
# veth pair. Both links come up, a call goes each way and a position report
# reaches the master; then a summary, one line per step. About 20 s. The
# status server is on (StatusPort=8080 on the daemon's own loopback): after the
# calls the demo keeps /status.json and /metrics beside the logs.
#
# Usage: tools/demo.sh [--build-dir DIR | --bin-dir DIR] [--log-dir DIR] [--timeslots 1,2]
#                      [--jitter MS] [--latency MS] [--loss P] [--superframes N]
#                      [--call-options OPTS]
#   --build-dir DIR  build corvane and corvane-sim there (configured if need be)
#   --bin-dir DIR    take corvane and corvane-sim from DIR as they are: nothing
#                    is installed or built (the ctest "demo" runs it so)
#   --log-dir DIR    where the logs go (default /tmp/corvane-demo-<time>); kept
#   --timeslots T    Timeslots=T in corvane.cfg (1, 2 or 1,2) and the calls and
#                    reports on each of those slots, at the same time; without
#                    it the file has no Timeslots key and everything runs on 2
#   --jitter MS      the network call crosses a path that delays each frame by
#                    its own 0..MS ms (seeded), so frames overtake each other
#   --latency MS     and MS ms more for every frame (a path of MS + 0..jitter)
#   --loss P         and loses that share of its bursts (seeded)
#   --call-options OPTS  more of corvane-sim's call options for the network
#                    call, e.g. overtake=30 (its first burst overtakes its header)
#   --superframes N  the network call's length (default 2, 0.36 s each)
# Without --bin-dir it first installs the Debian packages it is missing
# (tools/install-deps.sh build demo) and builds what it needs, in build/default
# when that is configured, otherwise in build/demo (without the tests).
#
# As root it runs in a network namespace of its own; as a normal user it runs
# itself again inside a user and a network namespace (unshare), where the kernel
# allows that. The simulators' namespace lives as long as a holder process, so
# when the processes are gone, so are the namespaces: nothing is left behind.
# Exit status: 0 when every step was ok, 1 when one was not, 77 when this
# machine cannot run it (no namespaces; with CI=true that is 1 too).
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"  # ip, for users whose PATH lacks sbin
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/tools/demo.sh"
. "$root/tools/lib/netns.sh"

build_dir='' bin_dir='' log_dir='' timeslots='' jitter='' latency='' loss='' superframes=2 call_options=''
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --bin-dir) bin_dir=$2; shift 2 ;;
    --log-dir) log_dir=$2; shift 2 ;;
    --timeslots)
        case "${2:-}" in
        1 | 2 | 1,2) timeslots=$2; shift 2 ;;
        *) echo "demo: --timeslots takes 1, 2 or 1,2" >&2; exit 2 ;;
        esac ;;
    --jitter) jitter=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --loss) loss=$2; shift 2 ;;
    --call-options) call_options=$2; shift 2 ;;
    --superframes) superframes=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$self"; exit 0 ;;
    *) echo "demo: unknown argument $1 (see tools/demo.sh --help)" >&2; exit 2 ;;
    esac
done

# This machine cannot run the demo: say what it needs. 77 lets ctest report a skip.
cannot_run() {
    echo "demo: $*" >&2
    if [ "${CI:-}" = true ]; then echo "demo: CI=true, so this is a failure" >&2; exit 1; fi
    exit 77
}

# Why an unprivileged user namespace is refused here, from the kernel's switches.
userns_refusal() {
    local f v
    for f in /proc/sys/user/max_user_namespaces /proc/sys/kernel/unprivileged_userns_clone \
             /proc/sys/kernel/apparmor_restrict_unprivileged_userns; do
        [ -r "$f" ] || continue
        v=$(cat "$f")
        case "$f:$v" in
        */max_user_namespaces:0 | */unprivileged_userns_clone:0)
            echo "$f is $v (as root: sysctl -w ${f#/proc/sys/}=$([ "${f##*/}" = max_user_namespaces ] && echo 15000 || echo 1))" ;;
        */apparmor_restrict_unprivileged_userns:1)
            echo "$f is 1: AppArmor forbids unprivileged user namespaces (as root: sysctl -w kernel.apparmor_restrict_unprivileged_userns=0)" ;;
        esac
    done
}

# ---------------------------------------------------------------- outside: packages, build, namespaces
if [ "${CORVANE_DEMO_INSIDE:-}" != 1 ]; then
    [ -n "$bin_dir" ] || "$root/tools/install-deps.sh" build demo
    if [ -z "$log_dir" ]; then
        log_dir=/tmp/corvane-demo-$(date +%Y%m%d-%H%M%S)
        [ -e "$log_dir" ] && log_dir=$log_dir-$$
    fi
    mkdir -p "$log_dir"
    log_dir=$(cd "$log_dir" && pwd)

    if [ -n "$bin_dir" ]; then
        bin_dir=$(cd "$bin_dir" && pwd)
    else
        if [ -z "$build_dir" ]; then
            build_dir=$root/build/default
            [ -f "$build_dir/CMakeCache.txt" ] || build_dir=$root/build/demo
        fi
        echo "demo: building corvane and corvane-sim in $build_dir (output in $log_dir/build.log)"
        {
            [ -f "$build_dir/CMakeCache.txt" ] ||
                cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                    -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF
            cmake --build "$build_dir" --target corvane corvane-sim
        } > "$log_dir/build.log" 2>&1 || { tail -n 30 "$log_dir/build.log" >&2; echo "demo: the build failed" >&2; exit 1; }
        bin_dir=$(cd "$build_dir" && pwd)
    fi
    for b in corvane corvane-sim; do
        [ -x "$bin_dir/$b" ] || { echo "demo: no $bin_dir/$b" >&2; exit 1; }
    done
    for tool in ip unshare nsenter timeout; do
        command -v "$tool" >/dev/null || cannot_run "needs the $tool tool (tools/install-deps.sh demo installs it)"
    done

    if [ "$(id -u)" = 0 ]; then
        ns=(unshare --net)
        unshare --net true 2>/dev/null ||
            cannot_run "cannot create a network namespace, even as root ($(unshare --net true 2>&1 | head -n 1)); a container needs CAP_SYS_ADMIN (docker run --cap-add SYS_ADMIN, or --privileged)"
    else
        ns=(unshare --user --map-root-user --net)
        if ! unshare --user --map-root-user --net true 2>/dev/null; then
            why=$(userns_refusal)
            [ -n "$why" ] || why="unshare says: $(unshare --user --map-root-user --net true 2>&1 | head -n 1 || true)"
            cannot_run "needs network namespaces: run it as root (sudo tools/demo.sh), or let normal users create user namespaces. $why"
        fi
    fi
    export CORVANE_DEMO_INSIDE=1
    exec "${ns[@]}" -- bash "$self" --bin-dir "$bin_dir" --log-dir "$log_dir" ${timeslots:+--timeslots "$timeslots"} ${jitter:+--jitter "$jitter"} ${latency:+--latency "$latency"} ${loss:+--loss "$loss"} --superframes "$superframes" ${call_options:+--call-options "$call_options"}
fi

# ---------------------------------------------------------------- inside: the daemon's network namespace
corvane=$bin_dir/corvane
sim=$bin_dir/corvane-sim
cd "$log_dir"
rm -f corvane.log repeater.log master.log
started=$(date +%s.%N)

pids=() holder=''
finish() {
    local status=$?
    trap - EXIT INT TERM
    netns_stop "${pids[@]}" $holder
    if [ "$status" = 130 ]; then echo "demo: interrupted; everything it started is stopped; logs in $log_dir" >&2; fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

# The simulators' namespace; the daemon's is this shell's own.
netns_hold 60
holder=$netns_holder
netns_enter peers "$holder"
netns_veth '' "$holder"
netns_config corvane.cfg DB0DMO

[ -z "$timeslots" ] || echo "Timeslots=$timeslots" >> corvane.cfg
# The status server, on the daemon's namespace's own loopback.
status_port=8080
echo "StatusPort=$status_port" >> corvane.cfg
slots=${timeslots:-2}
slots=${slots/,/ }

# The daemon logs in about a second after the repeater's first keep-alive
# reply, sends its identification 6 s later and reads the master's
# acknowledgement when it sends the second pair, 6 s after that. The calls and
# the report are timed from those events (the repeater's first reply, "alive";
# the master's first "A", "login"), not from the start, however long the
# start-up takes; each comes after the one before has ended. The calls of two
# slots run at the same time.
# Per slot: the Motorola radio's source, the network call's source, the group.
declare -A moto_src=([2]=2620123 [1]=2620121) net_src=([2]=2620456 [1]=2620451) group=([2]=9 [1]=1)
# The talkers' aliases: the repeater sends its calls as current firmware does
# (a stream a superframe, the alias in the ID fields of every other one), the
# master in the embedded LC; the status page shows both.
moto_alias=DL1ABC net_alias=N0MJS
master_args=(--talker-alias "$net_alias") repeater_args=(--talker-alias "$moto_alias")
[ -z "$jitter" ] || master_args+=(--jitter "$jitter" --loss-seed 27)
[ -z "$latency" ] || master_args+=(--latency "$latency")
[ -z "$loss" ] || master_args+=(--loss "$loss" --loss-seed 27)
# A longer network call: the run lasts as much longer.
extra=$(awk -v n="$superframes" 'BEGIN { x = (n - 2) * 0.36; printf "%d", (x > 0 ? x + 1 : 0) }')
for ts in $slots; do
    master_args+=(--at "login+5:call=group,src=${net_src[$ts]},dst=${group[$ts]},superframes=$superframes,ts=$ts${call_options:+,$call_options}")
    repeater_args+=(--at "alive+4:call=group,src=${moto_src[$ts]},dst=${group[$ts]},superframes=2,headers=2,ts=$ts")
    repeater_args+=(--at "alive+8:position=auto-time-dist,src=${moto_src[$ts]},dst=5057,lat=N4807.1234,lon=E01131.234,speed=42,ts=$ts")
done
echo "demo: corvane in one network namespace, the repeater and master simulators in another; logs in $log_dir"
"${peers[@]}" timeout -k 2 $((32 + extra)) "$sim" master --config corvane.cfg --daemon 192.0.2.1 \
    "${master_args[@]}" --time $((28 + extra)) > master.log 2>&1 &
pids+=($!)
"${peers[@]}" timeout -k 2 $((32 + extra)) "$sim" repeater --config corvane.cfg --daemon 192.0.2.1 \
    "${repeater_args[@]}" --time $((28 + extra)) > repeater.log 2>&1 &
pids+=($!)
sleep 0.3
daemon_started=$(date +%s.%N)
timeout -k 2 $((32 + extra)) "$corvane" > corvane.log 2>&1 &
daemon=$!
pids+=($daemon)

# Wait until the last things the scenario makes have happened (or 25 s have gone).
all_seen() {
    grep -q 'tx 62007 .* RDAC acknowledgement' master.log && grep -aq '^Local_Repeater_rdac *$' corvane.log || return 1
    local ts
    for ts in $slots; do
        grep -q "# call received: group ${moto_src[$ts]}" master.log &&
            grep -q "# call [0-9]* heard: group ${net_src[$ts]}" repeater.log &&
            grep -q "rx 62006 .* position packet: .*, ${moto_src[$ts]} ->" master.log || return 1
    done
}
echo "demo: waiting for the links, two calls and a position report on timeslot ${slots// / and }, the identification (about 20 s)"
deadline=$(awk -v s="$started" -v x="$extra" 'BEGIN { printf "%.6f", s + 25 + x }')
while ! all_seen; do
    kill -0 "$daemon" 2>/dev/null || break
    awk -v d="$deadline" -v now="$(date +%s.%N)" 'BEGIN { exit !(now > d) }' && break
    sleep 0.2
done
sleep 0.2
# What the status server says after the calls, before the daemon stops.
rm -f status.json metrics.txt
if command -v curl >/dev/null; then
    curl -s -m 3 -o status.json "http://127.0.0.1:$status_port/status.json" || true
    curl -s -m 3 -o metrics.txt "http://127.0.0.1:$status_port/metrics" || true
fi
daemon_status=running
kill -0 "$daemon" 2>/dev/null || { wait "$daemon" && daemon_status=0 || daemon_status=$?; }
for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
wait "${pids[@]}" 2>/dev/null || true
pids=()

# ---------------------------------------------------------------- the summary
failed=0 steps=0
step() {  # step ok|FAIL "what" "detail"
    steps=$((steps + 1))
    [ "$1" = ok ] || failed=$((failed + 1))
    printf '  %-4s  %-30s %s\n' "$1" "$2" "$3"
}
first() { grep -a -m1 "$@" || true; }
count() { grep -a -c "$@" || true; }
# Seconds after the daemon's start of a simulator line's time stamp.
day0=$(date -d "@${daemon_started%.*}" +%H:%M:%S).${daemon_started#*.}
since() {
    awk -v t="${1%% *}" -v z="$day0" 'function s(x, a) { split(x, a, ":"); return a[1] * 3600 + a[2] * 60 + a[3] }
        BEGIN { d = s(t) - s(z); if (d < -43200) d += 86400; printf "%.1f s", d }'
}
field() { sed -n "s/.*$1.*/\\1/p" <<<"$2" | head -n 1; }

echo
echo "corvane demo: the daemon between a simulated Motorola repeater (192.0.2.2:50000) and a simulated DMR master (192.0.2.2)"

reg=$(first ' rx 50000 .* registration request, .*trailer ok' repeater.log)
reg_reply=$(first ' tx 50000 .* registration reply' repeater.log)
ka=$(first ' tx 50000 .* keep-alive reply' repeater.log)
bad=$(count 'BAD TRAILER' repeater.log)
if [ -n "$reg" ] && [ -n "$reg_reply" ] && [ -n "$ka" ] && [ "$bad" = 0 ]; then
    step ok "Motorola link up" "registered at $(since "$reg"), keep-alives answered from $(since "$ka"), every trailer ok"
elif [ "$bad" != 0 ]; then
    step FAIL "Motorola link up" "$bad datagrams with a BAD TRAILER at the repeater (network keys differ?)"
elif [ -z "$reg" ]; then
    step FAIL "Motorola link up" "no registration request reached the repeater"
else
    step FAIL "Motorola link up" "registered, but no keep-alive was answered"
fi

login=$(first ' rx 62006 .* login or keep-alive "A"' master.log)
answer=$(first ' tx 62006 .* keep-alive answer' master.log)
if [ -n "$login" ] && [ -n "$answer" ] && grep -aq 'Sende Anmeldung an DMR Master' corvane.log; then
    step ok "master login" "login \"A\" at $(since "$login"), answered"
else
    step FAIL "master login" "$([ -n "$login" ] && echo 'the login was not answered' || echo 'no login reached the master (it logs in only while the repeater answers keep-alives)')"
fi

pair1=$(first ' rx 62007 .* RDAC identification 1/2' master.log)
pair2=$(first ' rx 62007 .* RDAC identification 2/2' master.log)
ack=$(first ' tx 62007 .* RDAC acknowledgement' master.log)
if [ -n "$pair1" ] && [ -n "$pair2" ] && [ -n "$ack" ] && grep -aq '^Local_Repeater_rdac *$' corvane.log; then
    step ok "RDAC identification" "pair at $(since "$pair2"): call \"$(field 'call "\([^"]*\)".*' "$pair2")\", DMR ID $(field 'DMR ID \([0-9]*\).*' "$pair2"), acknowledged; the daemon read the acknowledgement at its next pair, $(since "$(grep -a ' rx 62007 .* RDAC identification 2/2' master.log | sed -n 2p)")"
elif [ -z "$pair2" ]; then
    step FAIL "RDAC identification" "no identification pair reached the master (it follows the login by 6 s)"
else
    step FAIL "RDAC identification" "pair received, but the acknowledgement did not reach the daemon"
fi

# Per slot: Motorola -> master (frames the master got for the packets the
# repeater sent), master -> Motorola, and the position report.
slot_steps() {  # slot_steps TS
    local ts=$1 tag='' src nsrc
    [ "$ts" = 2 ] || tag=" TS$ts"
    src=${moto_src[$ts]} nsrc=${net_src[$ts]}
    sent=$(first "# call [0-9]* sent: group $src" repeater.log)
    got=$(first "# call received: group $src" master.log)
    sent_packets=$(field ', \([0-9]*\) packets [0-9]*\.\..*' "$sent")
    frames=$(count " rx 62006 .* 72 .*group $src -> .*, ts$ts, " master.log)
    vocoder=$(field ', \([0-9]*\) vocoder frames,.*' "$got")
    corrected=$(field ', \([0-9]*\) bit errors corrected.*' "$got")
    uncorrectable=$(field ', \([0-9]*\) uncorrectable.*' "$got")
    cycle=$(field 'bursts (\([0-9]*\) out of the A..F cycle).*' "$got")
    all_corrected=$((all_corrected + ${corrected:-0})) all_uncorrectable=$((all_uncorrectable + ${uncorrectable:-0}))
    if [ -n "$got" ] && [ "$frames" = "$sent_packets" ] && [ "$corrected$uncorrectable$cycle" = 000 ] && [ "$vocoder" = 36 ]; then
        step ok "Motorola call$tag -> master" "$frames of $sent_packets frames (sync, header, 12 bursts A..F, terminator), $vocoder vocoder frames, 0 bit errors"
    elif [ -z "$sent" ]; then
        step FAIL "Motorola call$tag -> master" "the repeater did not send its call"
    elif [ -z "$got" ]; then
        step FAIL "Motorola call$tag -> master" "$frames of ${sent_packets:-?} frames reached the master, no complete call"
    else
        step FAIL "Motorola call$tag -> master" "$frames of $sent_packets frames, ${vocoder:-?} vocoder frames, ${corrected:-?} bit errors corrected, ${uncorrectable:-?} uncorrectable, ${cycle:-?} bursts out of the A..F cycle"
    fi

    # Master -> Motorola.
    msent=$(first "# call sent: group $nsrc" master.log)
    heard=$(first "# call [0-9]* heard: group $nsrc" repeater.log)
    msent_frames=$(field ', \([0-9]*\) frames [0-9]*\.\..*' "$msent")
    packets=$(count " rx 50000 .*group $nsrc -> [0-9]*, ts$ts, .*trailer ok" repeater.log)
    ambe=$(count 'AMBE [0-9]*, Err_A' corvane.log)
    hcycle=$(field 'bursts (\([0-9]*\) out of the A..F cycle).*' "$heard")
    skips=$(field '(\([0-9]*\) skips).*' "$heard")
    badbits=$(field ', \([0-9]*\) bad-frame bits.*' "$heard")
    wrong=$(field ', \([0-9]*\) wrong lengths.*' "$heard")
    standins=$(field ', \([0-9]*\) stand-ins.*' "$heard")
    longgaps=$(field ', \([0-9]*\) gaps over 90 ms.*' "$heard")
    disorder=$(field ', \([0-9]*\) out of order.*' "$heard")
    # Over a path with --jitter or --loss, each stand-in is three bad-frame bits.
    if [ -n "$jitter$loss" ] && [ -n "$heard" ] && [ "$packets" = "$msent_frames" ] &&
        [ "${badbits:-x}" = "$((3 * ${standins:-0}))" ] && [ "$hcycle$skips$wrong$ambe$longgaps$disorder" = 000000 ]; then
        step ok "network call$tag -> repeater" "$packets of $msent_frames packets over the path, in order, $standins stand-in(s), no gap over 90 ms, 0 vocoder errors"
    elif [ -n "$heard" ] && [ "$packets" = "$msent_frames" ] && [ "$hcycle$skips$badbits$wrong$ambe" = 00000 ]; then
        step ok "network call$tag -> repeater" "$packets of $msent_frames packets (header, 12 bursts A..F, terminator), signed, none skipped, 0 vocoder errors"
    elif [ -z "$msent" ]; then
        step FAIL "network call$tag -> repeater" "the master did not send its whole call ($packets packets reached the repeater)"
    elif [ -z "$heard" ]; then
        step FAIL "network call$tag -> repeater" "$packets of ${msent_frames:-?} packets reached the repeater, no complete call"
    else
        step FAIL "network call$tag -> repeater" "$packets of $msent_frames packets, ${hcycle:-?} out of the A..F cycle, ${skips:-?} skips, ${badbits:-?} bad-frame bits, ${wrong:-?} wrong lengths, $ambe vocoder frames replaced"
    fi

    gps=$(grep -a "\\[$src\\]Decoded GPS" corvane.log | tr -d '\r' | { [ "$ts" = 1 ] && grep ' TS1$' || grep -v ' TS1$'; } | head -n 1 || true)
    pos=$(first " rx 62006 .* position packet: .*, $src ->" master.log)
    if [ -n "$gps" ] && [ -n "$pos" ] && [[ "$pos" == *"other bytes zero"* ]] && [[ "$pos" != *"NO '"* ]]; then
        step ok "position report$tag -> master" "the daemon decoded it (${gps#*]Decoded GPS }), the master got $(field 'position packet: \(.*\), other bytes zero' "$pos")"
    elif [ -z "$(first "# position report [0-9]* sent: .*$src -> .*, ts$ts" repeater.log)" ]; then
        step FAIL "position report$tag -> master" "the repeater did not send the report"
    elif [ -z "$gps" ]; then
        step FAIL "position report$tag -> master" "the daemon did not decode the report"
    elif [ -z "$pos" ]; then
        step FAIL "position report$tag -> master" "decoded, but no position packet reached the master"
    else
        step FAIL "position report$tag -> master" "the master got a malformed packet: ${pos#* position packet: }"
    fi
}
all_corrected=0 all_uncorrectable=0
for ts in $slots; do slot_steps "$ts"; done
ambe=$(count 'AMBE [0-9]*, Err_A' corvane.log)

# The status server: the calls of both directions in last heard, the reports,
# and the metrics counting them.
status_step() {
    local want=() missing=() ts heard metric n
    command -v curl >/dev/null || { step FAIL "status page" "no curl here to ask the status server (tools/install-deps.sh demo)"; return; }
    [ -s status.json ] || { step FAIL "status page" "no answer from http://127.0.0.1:$status_port/status.json"; return; }
    heard=$(sed -n 's/.*"last_heard":\[\(.*\)\],"master_link".*/\1/p' status.json)
    for ts in $slots; do
        want+=("\"direction\":\"repeater_to_network\",\"duration_s\":[0-9.]*,\"end\":\"[^\"]*\",\"ended_by\":\"terminator\",\"frames\":[0-9]*,\"frames_lost\":0,\"slot\":$ts,\"source\":${moto_src[$ts]},\"talker_alias\":\"$moto_alias\"")
        want+=("\"direction\":\"network_to_repeater\",\"duration_s\":[0-9.]*,\"end\":\"[^\"]*\",\"ended_by\":\"terminator\",\"frames\":[0-9]*,\"frames_lost\":[0-9]*,\"late\":[0-9]*,\"playout_delay_ms\":[0-9]*,\"reordered\":[0-9]*,\"slot\":$ts,\"source\":${net_src[$ts]},\"talker_alias\":\"$net_alias\"")
    done
    for n in "${want[@]}"; do grep -q "$n" <<<"$heard" || missing+=("$(sed 's/.*"slot":\([0-9]\),"source":\([0-9]*\),"talker_alias":"\([^"]*\)"/\2 (\3) on TS\1/' <<<"$n")"); done
    positions=$(grep -o '"latitude":"[^"]*"' status.json | wc -l)
    metric() { awk -v k="$1" '$1 == k { print $2 }' metrics.txt 2>/dev/null; }
    calls_up=0 calls_down=0
    for ts in $slots; do
        calls_up=$((calls_up + $(metric "corvane_calls_total{direction=\"repeater_to_network\",slot=\"$ts\"}"))) || true
        calls_down=$((calls_down + $(metric "corvane_calls_total{direction=\"network_to_repeater\",slot=\"$ts\"}"))) || true
    done
    n=$(grep -c '^# TYPE corvane_' metrics.txt 2>/dev/null || true)
    nslots=$(wc -w <<<"$slots")
    if [ ${#missing[@]} = 0 ] && [ "$positions" -ge "$nslots" ] && [ "$calls_up" -ge "$nslots" ] && [ "$calls_down" -ge "$nslots" ]; then
        step ok "status page" "/status.json names the $(( ${#want[@]} )) calls in last heard with their talker aliases ($moto_alias, $net_alias), $positions position report(s); /metrics: $n families, corvane_calls_total $calls_up up, $calls_down down"
    elif [ ${#missing[@]} != 0 ]; then
        step FAIL "status page" "/status.json's last heard lacks ${missing[*]}"
    else
        step FAIL "status page" "$positions position report(s) in /status.json, /metrics counts $calls_up call(s) up and $calls_down down"
    fi
}
status_step

if [ "$daemon_status" = running ]; then
    step ok "daemon" "ran until the end; $(count 'Sende Anmeldung' corvane.log) login(s), no restart"
else
    step FAIL "daemon" "ended early with status $daemon_status (see the end of corvane.log)"
fi

echo
echo "call figures:"
for ts in $slots; do
    tag='' src=${moto_src[$ts]} nsrc=${net_src[$ts]}
    [ "$ts" = 2 ] && [ "$slots" = 2 ] || tag=" (TS$ts)"
    # Added latency: the repeater's send and the master's receive of the same packet number.
    awk -v src="$src" -v tag="$tag" '
        function secs(t, a) { split(t, a, ":"); return a[1] * 3600 + a[2] * 60 + a[3] }
        function packet(line) { return match(line, /packet [0-9]+/) ? substr(line, RSTART + 7, RLENGTH - 7) : "" }
        function pct(p, r) { r = int(p / 100 * n); if (r < p / 100 * n) r++; if (r < 1) r = 1; return d[r] }
        FNR == 1 { file++ }
        file == 1 && $2 == "tx" && index($0, "group " src " ->") && /voice (header|burst|terminator)/ { sent[packet($0)] = secs($1) }
        file == 2 && $2 == "rx" && $3 == "62006" && $5 == 72 && index($0, "group " src " ->") { p = packet($0); if (p in sent) { x = secs($1) - sent[p]; if (x < -43200) x += 86400; d[++n] = x * 1000 } }
        END {
            if (n == 0) { print "  added latency Motorola -> master" tag ": no packet of the repeater reached the master"; exit }
            for (i = 2; i <= n; i++) { v = d[i]; for (j = i - 1; j >= 1 && d[j] > v; j--) d[j + 1] = d[j]; d[j + 1] = v }
            printf "  added latency Motorola -> master%s:   p50 %.3f ms, p99 %.3f ms (%d frames, paired by packet number)\n", tag, pct(50), pct(99), n
        }' repeater.log master.log
    heard=$(first "# call [0-9]* heard: group $nsrc" repeater.log)
    packets=$(count " rx 50000 .*group $nsrc -> [0-9]*, ts$ts, .*trailer ok" repeater.log)
    if [ -n "$heard" ] && [ "$packets" -ge 2 ]; then
        echo "  packet spacing at the repeater$tag:      $(sed -n 's/.*spacing ms min \([0-9.]*\) p50 \([0-9.]*\) p99 \([0-9.]*\) max \([0-9.]*\).*/min \1 ms, p50 \2 ms, p99 \3 ms, max \4 ms/p' <<<"$heard") (the master sends every 60 ms)"
    else
        echo "  packet spacing at the repeater$tag:      none: fewer than two packets of the network call arrived"
    fi
done
echo "  vocoder errors: Motorola -> master $all_corrected corrected + $all_uncorrectable uncorrectable; network -> repeater $ambe frames replaced"
echo
echo "logs: $log_dir/corvane.log (the daemon), repeater.log and master.log (the simulators) beside it,"
echo "      status.json and metrics.txt (the status server after the calls)"
elapsed=$(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
if [ "$failed" = 0 ]; then
    echo "result: all $steps steps ok (${elapsed} s)"
    exit 0
fi
echo "result: $failed of $steps steps FAILED (${elapsed} s)"
exit 1
