#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The wall-clock targets of the daemon, measured through the real daemon
# against the simulators: packet spacing at the repeater, added latency, reply
# and login times, the keep-alive and identification periods, the clean stop.
# The end-to-end tests print these as figures and decide on behaviour only;
# this probe runs those scenarios RUNS times and says, for the worst figure of
# all runs, whether each target holds. Run it on a quiet machine, as root (the
# scenarios need network namespaces); it is no part of .ci/run's verdict.
#   bench/e2e_figures.sh [BUILD_DIR] [RUNS]     (default build/release, 3 runs)
#   bench/e2e_figures.sh --from OUTPUT...       judge the saved output of corvane_e2e runs
# Exit status 0 when every target holds, 1 when one is missed, 2 when it cannot run.
set -uo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
from=()
if [[ ${1:-} == --from ]]; then
  shift
  from=("$@")
  [[ ${#from[@]} -gt 0 ]] || { echo "--from needs the output files of corvane_e2e runs" >&2; exit 2; }
  for ((i = 0; i < ${#from[@]}; ++i)); do cp "${from[i]}" "$out/run$((i + 1)).txt" || exit 2; done
fi
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
[[ ${#from[@]} -eq 0 ]] || runs=${#from[@]}
e2e=$build/corvane_e2e
if [[ ${#from[@]} -eq 0 && ! -x $e2e ]]; then
  echo "no $e2e: build it first (cmake --preset release && cmake --build --preset release)" >&2
  exit 2
fi
filter='HealthyLink.*:CleanStop.*:MotorolaToMaster.AddedLatency:MasterToMotorola.PacketsArriveInOrderAndTheirSpacingIsPrinted:BothTimeslots.EachNetworkCall*'
read -r load1 _ < /proc/loadavg
cores=$(nproc)
if [[ ${#from[@]} -gt 0 ]]; then
  echo "e2e figures: $runs saved run(s)"
else
  echo "e2e figures: $runs run(s) of $e2e on $cores cores, load average $load1 at the start"
  if awk -v l="$load1" -v c="$cores" 'BEGIN { exit !(l > c / 4) }'; then
    echo "  (not a quiet machine: the figures below carry the other work's delays)"
  fi
fi

for ((i = 1; i <= runs && ${#from[@]} == 0; ++i)); do
  if ! CI=true "$e2e" --gtest_filter="$filter" >"$out/run$i.txt" 2>&1; then
    echo "run $i: the scenarios failed (behaviour, not a figure); their output:" >&2
    grep -E '^\[  FAILED|Failure' "$out/run$i.txt" >&2
    exit 2
  fi
done

# The number in figure NAME that the extended regular expression PATTERN
# captures (its first group), from every run, one a line.
values() {
  local name=$1 pattern=$2
  grep -h "^\[ figure   \] $name: " "$out"/run*.txt | sed -E "s/^[^:]*: //; s/.*$pattern.*/\1/"
}

missed=0
# judge NAME PATTERN SCALE worst(max|min) BOUND(<=|>=) LIMIT UNIT TARGET-TEXT
judge() {
  local name=$1 pattern=$2 scale=$3 worst=$4 cmp=$5 limit=$6 unit=$7 text=$8
  local vals
  vals=$(values "$name" "$pattern")
  if [[ -z $vals ]]; then
    printf '  %-46s %12s   %-38s NOT MEASURED\n' "$name" "-" "$text"
    missed=1
    return
  fi
  local verdict
  verdict=$(awk -v s="$scale" -v w="$worst" -v c="$cmp" -v l="$limit" '
    { v = $1 * s; if (NR == 1 || (w == "max" ? v > x : v < x)) x = v }
    END { ok = c == "<=" ? x <= l : x >= l; printf "%.3f %s", x, ok ? "holds" : "MISSED" }' <<<"$vals")
  printf '  %-46s %12s   %-38s %s\n' "$name" "${verdict% *} $unit" "$text" "${verdict##* }"
  [[ ${verdict##* } == holds ]] || missed=1
}

echo "figure (worst of $runs)                               value   target                                 verdict"
num='([0-9.]+)'
judge spacing_deviation_from_60ms "p99 $num ms" 1 max "<=" 1.0 ms "p99 within 1 ms of 60 ms"
judge spacing_master_to_motorola_at_repeater "min $num ms" 1 min ">=" 57.5 ms "never under 57.5 ms"
for ts in 1 2; do
  judge spacing_ts${ts}_deviation_from_60ms "p99 $num ms" 1 max "<=" 1.0 ms "two slots: p99 within 1 ms of 60"
  judge spacing_ts${ts}_at_repeater "min $num ms" 1 min ">=" 57.5 ms "two slots: never under 57.5 ms"
done
judge latency_motorola_to_master "p99 $num ms" 1 max "<=" 5 ms "added latency p99 at most 5 ms"
judge peer_list_request_after_registration_reply "^$num ms" 1 max "<=" 200 ms "reply within 0.2 s"
judge peer_login_reply_after_request "^$num ms" 1 max "<=" 200 ms "reply within 0.2 s"
judge peer_keepalive_reply_after_request "^$num ms" 1 max "<=" 200 ms "reply within 0.2 s"
judge login_after_first_keepalive_reply "^$num ms" 1 max "<=" 1300 ms "login within 1.3 s"
judge keepalive_request_spacing "min $num s" 1 min ">=" 4.8 s "keep-alive requests 4.8..5.5 s apart"
judge keepalive_request_spacing "max $num s" 1 max "<=" 5.5 s "keep-alive requests 4.8..5.5 s apart"
judge keepalive_a_beside_request "at most $num ms" 1 max "<=" 200 ms "\"A\" within 0.2 s of its request"
judge first_rdac_pair_after_login "^$num ms" 0.001 max "<=" 6.7 s "first pair 6 +- 0.7 s after login"
judge first_rdac_pair_after_login "^$num ms" 0.001 min ">=" 5.3 s "first pair 6 +- 0.7 s after login"
judge rdac_pairs_apart "^$num ms" 0.001 max "<=" 6.7 s "pairs 6 +- 0.7 s apart"
judge rdac_pairs_apart "^$num ms" 0.001 min ">=" 5.3 s "pairs 6 +- 0.7 s apart"
judge clean_stop_ended "^$num s" 1 max "<=" 1 s "ends within a second of SIGTERM"
judge deregistration_after_sigterm "^$num s" 1 max "<=" 1 s "de-registration within a second"
if [[ $missed -eq 0 ]]; then
  echo "e2e figures: every target holds"
else
  echo "e2e figures: a target is missed (see above)"
fi
exit "$missed"
