#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Calls from the network over a path of the Internet's kind, through the real
# daemon (tools/demo.sh's namespaces): a 3-minute call over a clean path, and
# 10.9 s calls (30 superframes) over 0..80 ms of jitter, over 0..150 ms with
# 3 % of the bursts lost, and over 20 ms + 0..150 ms with 3 % lost whose first
# burst overtakes its header by 30 ms, each frame its own delay so frames
# overtake. Prints, per path, the first and last packet kind at the repeater,
# the bursts with their own voice (the vocoder frames the master sent under
# their number, count and share of the bursts that arrived), the hold p99
# against the path's spread, and the time the daemon holds a frame (the master simulator's send,
# after the path's delay, to the repeater's receive, paired by packet number)
# p50/p99/max over the call's first and last 100 frames, gaps over 90 ms at the
# repeater, packets out of order, stand-ins against the bursts lost, frames with
# their own voice, the daemon's delay against the path's lateness p99, and
# whether each target holds. Figures only: no part of .ci/run's verdict. Run it
# on a quiet machine.
#   bench/network_path.sh [BIN_DIR]     (default build/release, else build/default)
set -uo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release}
[ -x "$bin/corvane" ] || bin=build/default
[ -x "$bin/corvane" ] || { echo "no corvane in $bin: build it first" >&2; exit 2; }
out=$(mktemp -d /tmp/corvane-network-path.XXXXXX)
echo "network path figures: $bin, logs in $out; load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"

# figures DIR JITTER LOST_SHARE: one path's lines.
figures() {
    local dir=$1 jitter=$2
    awk -v jitter="$jitter" '
        function secs(t, a) { split(t, a, ":"); return a[1] * 3600 + a[2] * 60 + a[3] }
        function packet(line) { return match(line, /packet [0-9]+/) ? substr(line, RSTART + 7, RLENGTH - 7) + 0 : -1 }
        function sort(a, n,   i, j, v) { for (i = 2; i <= n; i++) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; j--) a[j + 1] = a[j]; a[j + 1] = v } }
        function pct(a, n, p,   r) { r = int(p / 100 * n); if (r < p / 100 * n) r++; if (r < 1) r = 1; return a[r] }
        FNR == 1 { file++ }
        file == 1 && $2 == "tx" && $3 == "62006" && $5 == 72 && / 2620456 -> / {
            p = packet($0); if (p < 0) next
            t = secs($1); sent[p] = t; order[++ns] = p
            if (!(p in first_seen)) first_seen[p] = t
            if (/ burst [A-F], / && match($0, /vocoder [0-9a-f\/]+/)) { voice[p] = substr($0, RSTART, RLENGTH); if (!(p in counted)) { counted[p] = 1; nbursts++ } }
        }
        file == 1 && /# loss: burst frame packet/ { lost[packet($0)] = 1; nlost++ }
        file == 1 && /# call starts: group 2620456/ { start = secs($1) }
        file == 2 && $2 == "rx" && $3 == "50000" && / 2620456 -> / && /voice (header|burst|terminator)/ {
            p = packet($0); t = secs($1)
            if (p in sent) hold[++nhold] = (t - sent[p]) * 1000
            if (/bad-frame 1\/1\/1/) { standin[p] = 1; nstand++; next }
            if (/voice burst/ && match($0, /vocoder [0-9a-f\/]+/) && (p in voice) && substr($0, RSTART, RLENGTH) == voice[p] && /bad-frame 0\/0\/0/) own++
            if (p in sent) { held[++nh] = (t - sent[p]) * 1000 }
        }
        END {
            if (nh == 0) { print "  no frame of the call reached the repeater"; exit 1 }
            m = nh < 100 ? nh : 100
            for (i = 1; i <= m; i++) { a[i] = held[i]; b[i] = held[nh - m + i] }
            sort(a, m); sort(b, m)
            printf "  held ms, first %d frames: p50 %.3f p99 %.3f max %.3f; last %d: p50 %.3f p99 %.3f max %.3f\n", m, pct(a, m, 50), pct(a, m, 99), a[m], m, pct(b, m, 50), pct(b, m, 99), b[m]
            # The path: each frame against the call grid (60 ms a number from the first).
            n = 0; base = 1e18
            for (p in sent) { x = sent[p] - 0.060 * (p - order[1]); if (x < base) base = x }
            for (p in sent) { late[++n] = (sent[p] - 0.060 * (p - order[1]) - base) * 1000 }
            sort(late, n)
            bursts_sent = 0; for (p in sent) bursts_sent++
            printf "  path lateness ms p50 %.1f p99 %.1f max %.1f (%d frames sent, %d bursts lost)\n", pct(late, n, 50), pct(late, n, 99), late[n], bursts_sent, nlost
            printf "  stand-ins %d for %d lost; frames with their own voice %d\n", nstand, nlost, own
            arrived = nbursts  # a lost burst has no tx line
            printf "  at the repeater: bursts with their own voice %d of the %d that arrived (%.1f %%)\n", own, arrived, (arrived > 0 ? 100 * own / arrived : 0)
            sort(hold, nhold)
            printf "  hold p99 %.1f ms (every packet paired by number) against the path'"'"'s spread of %g ms\n", pct(hold, nhold, 99), jitter
            printf "FIG p99_first %.3f p99_last %.3f lateness_p99 %.1f lost %d standins %d own %d\n", pct(a, m, 99), pct(b, m, 99), pct(late, n, 99), nlost, nstand, own
            printf "FIG framing arrived %d hold_p99 %.1f\n", arrived, pct(hold, nhold, 99)
        }' "$dir/master.log" "$dir/repeater.log"
    grep -a "# call [0-9]* heard: group 2620456" "$dir/repeater.log" | sed -n 's/.*spacing ms \(.*\)/  at the repeater: spacing ms \1/p'
    local delay
    delay=$(grep -o '"direction":"network_to_repeater"[^}]*' "$dir/status.json" 2>/dev/null | sed -n 's/.*"playout_delay_ms":\([0-9]*\).*/\1/p' | head -n 1)
    echo "  playout delay at the call's end: ${delay:-?} ms (/status.json)"
    echo "FIG delay ${delay:-0}"
}

verdict() { printf '  target %-58s %s\n' "$1" "$([ "$2" = 1 ] && echo holds || echo MISSED)"; }

run() {  # NAME SUPERFRAMES [demo options]
    local name=$1 sf=$2; shift 2
    local dir=$out/$name
    tools/demo.sh --bin-dir "$bin" --log-dir "$dir" --superframes "$sf" "$@" > "$dir.demo" 2>&1 ||
        { echo "$name: the demo failed (see $dir.demo)"; grep -E 'FAIL' "$dir.demo"; }
}

run clean 500
run jitter80 30 --jitter 80
run jitter150 30 --jitter 150 --loss 0.03
run start150 30 --latency 20 --jitter 150 --loss 0.03 --call-options overtake=30

# The path's spread: how much later than the earliest a frame may cross it.
declare -A spread=([clean]=0 [jitter80]=80 [jitter150]=150 [start150]=150)
declare -A path_name=([clean]="clean 3 min" [jitter80]="0..80 ms" [jitter150]="0..150 ms + 3 %"
    [start150]="20 + 0..150 ms + 3 %, overtaken header")
for name in clean jitter80 jitter150 start150; do
    dir=$out/$name
    echo "$name (${path_name[$name]}):"
    f=$(figures "$dir" "${spread[$name]}")
    grep -v '^FIG' <<<"$f"
    heard=$(grep -a "# call [0-9]* heard: group 2620456" "$dir/repeater.log")
    gaps=$(sed -n 's/.*, \([0-9]*\) gaps over 90 ms.*/\1/p' <<<"$heard")
    order=$(sed -n 's/.* \([0-9]*\) out of order.*/\1/p' <<<"$heard")
    bursts=$(sed -n 's/.* \([0-9]*\) bursts (.*/\1/p' <<<"$heard")
    ends=$(sed -n 's/.*, first a voice \([a-z]*\), last a voice \([a-z]*\).*/\1 \2/p' <<<"$heard")
    echo "  gaps over 90 ms: ${gaps:-?}, out of order: ${order:-?}, bursts at the repeater: ${bursts:-?}, first and last: ${ends:-?}"
    verdict "${path_name[$name]}: first a voice header, last a voice terminator" "$([ "$ends" = "header terminator" ] && echo 1 || echo 0)"
    verdict "${path_name[$name]}: no gap over 90 ms" "$([ "${gaps:-1}" = 0 ] && echo 1 || echo 0)"
    read -r _ _ _ arrived _ hold99 < <(grep '^FIG framing' <<<"$f")
    read -r _ _ p99a _ p99b _ latp99 _ lost _ stand _ own < <(grep '^FIG p99' <<<"$f")
    delay=$(sed -n 's/^FIG delay //p' <<<"$f")
    case $name in
    clean)
        verdict "clean 3 min: held p99 <= 1 ms at the end as at the start" "$(awk -v a="$p99a" -v b="$p99b" 'BEGIN { print (a <= 1 && b <= 1) }')" ;;
    jitter80)
        verdict "0..80 ms: in order" "$([ "${order:-1}" = 0 ] && echo 1 || echo 0)"
        verdict "0..80 ms: >= 99 % of the bursts with their own voice ($own of 180)" "$(awk -v o="$own" 'BEGIN { print (o >= 0.99 * 180) }')" ;;
    jitter150)
        verdict "0..150 ms + 3 %: in order" "$([ "${order:-1}" = 0 ] && echo 1 || echo 0)"
        verdict "0..150 ms + 3 %: a stand-in for every lost burst ($stand for $lost)" "$([ "$stand" -ge "$lost" ] && echo 1 || echo 0)"
        verdict "0..150 ms + 3 %: delay ($delay ms) <= lateness p99 ($latp99 ms) + 60 ms" "$(awk -v d="$delay" -v p="$latp99" 'BEGIN { print (d <= p + 60) }')" ;;
    esac
    case $name in
    jitter150 | start150)
        verdict "${path_name[$name]}: >= 98 % of the bursts that arrived with own voice ($own of $arrived)" "$(awk -v o="$own" -v a="$arrived" 'BEGIN { print (a > 0 && o >= 0.98 * a) }')"
        verdict "${path_name[$name]}: hold p99 ($hold99 ms) <= spread + 30 ms ($((spread[$name] + 30)) ms)" "$(awk -v h="$hold99" -v s="${spread[$name]}" 'BEGIN { print (h <= s + 30) }')" ;;
    esac
done
