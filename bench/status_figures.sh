#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The status server of the running daemon, measured and tried with bad input:
# the real corvane (Timeslots=1,2, StatusPort=8080) between the repeater and
# master simulators in network namespaces (needs root), calls on both slots
# both ways all along. In order:
#   - 56 short calls fill last heard; /status.json must name them (50, newest
#     first), /metrics must pass `promtool check metrics`, and headless
#     Chromium must render the page's last-heard rows with the calls' IDs
#     (--screenshot FILE keeps a picture of it);
#   - four long calls while a client fetches /status.json 200 times a second:
#     every frame must arrive both ways, spacing at the repeater printed;
#   - four long calls while the bad inputs are tried one after the other
#     (1,000 connections at once, a byte a second, a 1 MB request line, random
#     bytes, a POST with a 1 MB body, a 10,000-character path): each must be
#     refused or answered as it should, the calls must stay whole, nothing may
#     be logged per request, and the memory must return to its level before;
#   - GET /status.json with 50 last-heard entries, 2,000 times: p50/p99 printed.
# Figures are printed, not asserted (timing on a shared machine); exit 1 when
# a behaviour above fails. About 60 s.
# Usage: bench/status_figures.sh [build-dir] [--screenshot FILE] [--keep DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/lib/netns.sh"
build='' screenshot='' keep=''
while [ $# -gt 0 ]; do
    case "$1" in
    --screenshot) screenshot=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=$(realpath -m "$2"); shift 2 ;;
    *) build=$1; shift ;;
    esac
done
build=$(cd "${build:-$root/build/default}" && pwd)
if [ "$(id -u)" != 0 ]; then echo "status_figures.sh needs root (network namespaces)" >&2; exit 2; fi
for b in corvane corvane-sim; do [ -x "$build/$b" ] || { echo "no $build/$b" >&2; exit 2; }; done
client=("$(command -v python3)" "$root/bench/status_client.py" --port 8080)

# CI installs chromium and prometheus (tools/deps/ci.txt); elsewhere a check
# whose tool is missing is skipped and says so.
missing_tool() {
    if [ "${CI:-}" = true ]; then echo "FAIL: $1 is not installed (CI=true)"; failed=1; else echo "skipped: $1 is not installed"; fi
}
chromium=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
promtool=$(command -v promtool || true)

work=$(mktemp -d)
pids=() holders=() failed=0
cleanup() {
    netns_stop "${pids[@]}" "${holders[@]}"
    if [ -n "$keep" ]; then mkdir -p "$keep" && cp -r "$work"/. "$keep"/; fi
    rm -rf "$work"
}
trap cleanup EXIT

total=60
netns_hold $((total + 30)); daemon_ns=$netns_holder; holders+=("$daemon_ns")
netns_hold $((total + 30)); peers_ns=$netns_holder; holders+=("$peers_ns")
netns_veth "$daemon_ns" "$peers_ns"
netns_config "$work/corvane.cfg" DB0STA
printf 'Timeslots=1,2\nStatusPort=8080\n' >> "$work/corvane.cfg"
netns_enter in_d "$daemon_ns"
netns_enter in_p "$peers_ns"

# Per slot: the repeater's and the network's sources. Phase A: 14 short calls
# each (4 streams, 56 calls); B: one long call each (9 s) under load; C: one
# longer call each (16 s) during the bad inputs.
declare -A rsrc=([1]=2621100 [2]=2622200) nsrc=([1]=2621300 [2]=2622400)
rep=() mas=()
for ts in 1 2; do
    rep+=(--at "9+0.65x14:call=group,src=${rsrc[$ts]},dst=$ts,superframes=1,ts=$ts")
    mas+=(--at "9.2+0.65x14:call=group,src=${nsrc[$ts]},dst=$ts,superframes=1,ts=$ts")
    rep+=(--at "18.5:position=auto-time-dist,src=${rsrc[$ts]},dst=5057,lat=N4807.1234,lon=E01131.234,speed=42,ts=$ts")
    rep+=(--at "20:call=group,src=$((rsrc[$ts] + 1)),dst=$ts,superframes=25,ts=$ts")
    mas+=(--at "20.1:call=group,src=$((nsrc[$ts] + 1)),dst=$ts,superframes=25,ts=$ts")
    rep+=(--at "31:call=group,src=$((rsrc[$ts] + 2)),dst=$ts,superframes=45,ts=$ts")
    mas+=(--at "31.1:call=group,src=$((nsrc[$ts] + 2)),dst=$ts,superframes=45,ts=$ts")
done
cd "$work"
"${in_p[@]}" "$build/corvane-sim" master --config corvane.cfg --daemon 192.0.2.1 "${mas[@]}" --time "$total" > master.log 2>&1 &
pids+=($!)
"${in_p[@]}" "$build/corvane-sim" repeater --config corvane.cfg --daemon 192.0.2.1 "${rep[@]}" --time "$total" > repeater.log 2>&1 &
pids+=($!)
sleep 0.3
start=$(date +%s.%N)
"${in_d[@]}" "$build/corvane" > corvane.log 2>&1 &
pid=$!
pids+=($pid)

sleep_until() { sleep "$(awk -v s="$start" -v at="$1" -v now="$(date +%s.%N)" 'BEGIN { d = s + at - now; print (d > 0 ? d : 0) }')"; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
fds() { ls "/proc/$pid/fd" | wc -l; }
check() {  # check "what" command...: runs it, prints its line; a failure counts
    local out rc=0
    out=$("$@" 2>&1) || rc=$?
    if [ "$rc" = 0 ]; then echo "  ok    $out"; else echo "  FAIL  $out"; failed=1; fi
}
run_client() { "${in_d[@]}" "${client[@]}" "$@"; }
# Per source: whether its call arrived whole at the other end.
whole_at_master() {  # SRC SUPERFRAMES
    grep -a "# call received: group $1 -> " master.log | grep -q "sync 1, headers 0, $((6 * $2)) bursts (0 out of the A..F cycle), 1 terminator"
}
whole_at_repeater() {  # SRC SUPERFRAMES
    grep -a "# call [0-9]* heard: group $1 -> " repeater.log | grep -q "$((6 * $2)) bursts (0 out of the A..F cycle), 1 terminator, .*(0 skips)"
}
spacing() { grep -a "# call [0-9]* heard: group $1 -> " repeater.log | sed -n 's/.*spacing ms \(.*\)/\1/p' | head -n 1; }
# The master simulator's own send spacing of a call (p99 and max, ms): the
# daemon passes its jitter on, so this is the floor of the spacing above.
sent_spacing() {
    awk -v src="$1" 'function secs(t, a) { split(t, a, ":"); return a[1] * 3600 + a[2] * 60 + a[3] }
        $2 == "tx" && $3 == "62006" && index($0, "group " src " ->") { t = secs($1); if (n++) d[n - 1] = (t - last) * 1000; last = t }
        END { m = n - 1; for (i = 2; i <= m; i++) { v = d[i]; for (j = i - 1; j >= 1 && d[j] > v; j--) d[j + 1] = d[j]; d[j + 1] = v }
              k = int(0.99 * m); if (k < 0.99 * m) k++; printf "p99 %.3f max %.3f", d[k], d[m] }' master.log
}
calls_whole() {  # OFFSET SUPERFRAMES LABEL
    local ts ok=1 detail=''
    for ts in 1 2; do
        whole_at_master $((rsrc[$ts] + $1)) "$2" || { ok=0; detail+=" TS$ts repeater->network not whole;"; }
        whole_at_repeater $((nsrc[$ts] + $1)) "$2" || { ok=0; detail+=" TS$ts network->repeater not whole;"; }
        detail+=" TS$ts spacing at the repeater $(spacing $((nsrc[$ts] + $1))) ms (the master sent $(sent_spacing $((nsrc[$ts] + $1))) ms);"
    done
    if [ $ok = 1 ]; then echo "  ok    calls during $3: all four whole ($((6 * $2 + 2)) frames each way per slot);$detail"
    else echo "  FAIL  calls during $3:$detail"; failed=1; fi
}

echo "corvane status server ($build/corvane), Timeslots=1,2, calls both ways on both slots"
sleep_until 8
grep -q '^Status page on http://127.0.0.1:8080/' corvane.log || { echo "the status server did not start:"; cat corvane.log; exit 1; }
rss_start=$(rss)

# ---- A: last heard full; JSON, promtool, the browser
sleep_until 19.5
run_client latency --count 1 > /dev/null || true
"${in_d[@]}" curl -s -m 3 -o status-a.json http://127.0.0.1:8080/status.json
"${in_d[@]}" curl -s -m 3 -o metrics.txt http://127.0.0.1:8080/metrics
check python3 - status-a.json "${rsrc[1]}" "${rsrc[2]}" "${nsrc[1]}" "${nsrc[2]}" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
heard = s["last_heard"]
want = {int(x) for x in sys.argv[2:]}
seen = {h["source"] for h in heard}
ends = [h["end"] for h in heard]
assert len(heard) == 50, f"{len(heard)} calls in last heard, not 50"
assert ends == sorted(ends, reverse=True), "last heard not newest first"
assert want <= seen, f"last heard lacks {sorted(want - seen)}"
assert all(h["ended_by"] == "terminator" and h["frames"] == 8 and h["frames_lost"] == 0 for h in heard), "a short call not whole"
assert {(h["direction"], h["slot"]) for h in heard} == {(d, t) for d in ("repeater_to_network", "network_to_repeater") for t in (1, 2)}
assert len(s["positions"]) == 2 and {p["slot"] for p in s["positions"]} == {1, 2}, "the two position reports"
assert s["repeater_link"]["state"] == "alive" and s["master_link"]["logged_in"], "links"
print(f"/status.json: 50 calls in last heard, newest first, both directions on both slots, all whole; "
      f"{len(s['positions'])} position reports; repeater {s['repeater_link']['state']}, master logged in")
PY
if [ -n "$promtool" ]; then
    check sh -c "promtool check metrics < metrics.txt > promtool.txt 2>&1 && echo \"promtool check metrics: no problems in \$(grep -c '^# TYPE' metrics.txt) families\" || { echo 'promtool check metrics:'; cat promtool.txt; exit 1; }"
else missing_tool promtool; fi
if [ -n "$chromium" ]; then
    flags=(--headless --disable-gpu --disable-background-networking --disable-component-update --disable-sync
           --no-first-run --disable-quic --user-data-dir="$work/chromium-profile" --virtual-time-budget=4000)
    [ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
    "${in_d[@]}" timeout 60 "$chromium" "${flags[@]}" --dump-dom http://127.0.0.1:8080/ > dom.html 2> chromium.log || true
    check python3 - dom.html "${rsrc[1]}" "${rsrc[2]}" "${nsrc[1]}" "${nsrc[2]}" <<'PY'
import re, sys
dom = open(sys.argv[1], encoding="utf-8", errors="replace").read()
body = re.search(r'<tbody id="heard-rows">(.*?)</tbody>', dom, re.S)
assert body, "no last-heard table in the rendered page"
rows = re.findall(r'<tr class="heard">(.*?)</tr>', body.group(1), re.S)
cells = [re.findall(r"<td>(.*?)</td>", r) for r in rows]
ids = {c[3] for c in cells if len(c) > 3}
want = set(sys.argv[2:])
assert len(rows) == 50, f"{len(rows)} last-heard rows rendered"
assert want <= ids, f"rows lack {sorted(want - ids)}"
calls = re.search(r'id="repeater-state">([^<]*)<', dom)
print(f"Chromium rendered the page from /status.json: {len(rows)} last-heard rows naming {', '.join(sorted(want))}; repeater {calls.group(1) if calls else '?'}")
PY
    if [ -n "$screenshot" ]; then
        "${in_d[@]}" timeout 60 "$chromium" "${flags[@]}" --hide-scrollbars --window-size=1100,1400 \
            --screenshot="$screenshot" http://127.0.0.1:8080/ > /dev/null 2>> chromium.log || true
        [ -s "$screenshot" ] && echo "        screenshot: $screenshot"
    fi
else missing_tool chromium; fi

# ---- B: 200 requests a second during four calls
sleep_until 20.5
check run_client rate --rps 200 --seconds 8
sleep_until 30
calls_whole 1 25 "200 GET /status.json a second"

# ---- C: the bad inputs during four calls
sleep_until 31.5
rss_before=$(rss) fds_before=$(fds) log_before=$(grep -c . corvane.log)
check run_client flood --count 1000 --hold 2
rss_flood=$(rss)
run_client slow --seconds 14 > slow.txt 2>&1 &
slow_pid=$!
for kind in longline random post longpath; do check run_client raw "$kind"; done
wait "$slow_pid" && echo "  ok    $(cat slow.txt)" || { echo "  FAIL  $(cat slow.txt)"; failed=1; }
sleep_until 48
calls_whole 2 45 "the bad inputs"
rss_after=$(rss) fds_after=$(fds)
# The server's only lines start "Status server:", at most one a minute.
status_lines=$(tail -n +"$((log_before + 1))" corvane.log | grep -c 'Status server:' || true)
request_lines=$(tail -n +"$((log_before + 1))" corvane.log | grep -c 'HTTP\|GET \|POST \|127\.0\.0\.1:' || true)
if [ "$status_lines" -le 1 ] && [ "$request_lines" = 0 ]; then
    echo "  ok    log during the bad inputs: $status_lines rate-limited line(s) (\"$(grep -a -m1 'Status server:' corvane.log | cut -d' ' -f6- || true)\"), nothing per request"
else
    echo "  FAIL  log during the bad inputs: $status_lines status server line(s), $request_lines line(s) about requests"; failed=1
fi
rss_grew=$((rss_after - rss_before))
if [ "$rss_grew" -le 512 ] && [ "$fds_after" = "$fds_before" ]; then
    echo "  ok    memory: VmRSS $rss_before KiB before the bad inputs, $rss_flood KiB right after the 1,000 connections, $rss_after KiB after all ($rss_grew KiB); descriptors $fds_before before, $fds_after after"
else
    echo "  FAIL  memory: VmRSS $rss_before KiB before, $rss_after KiB after (+$rss_grew KiB); descriptors $fds_before before, $fds_after after"; failed=1
fi

# ---- D: GET /status.json with 50 last-heard entries
check run_client latency --count 2000
echo "  figure  VmRSS at the start $rss_start KiB, after everything $(rss) KiB"
exit $failed
