#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The alert rules and the dashboard in monitoring/: promtool checks the rules
# and runs their unit tests (rules_test.yml), then the real daemon (StatusPort
# on, in a network namespace of its own: needs root) is scraped once and
# check_metric_names.py holds the rules and the dashboard to that scrape.
# Under a second. Usage: tests/monitoring/check_monitoring.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/lib/netns.sh"
build=$(cd "${1:-$root/build/default}" && pwd)
[ -x "$build/corvane" ] || { echo "no $build/corvane" >&2; exit 2; }
if [ "$(id -u)" != 0 ]; then echo "check_monitoring.sh needs root (network namespaces)" >&2; exit 2; fi
rules=$root/monitoring/corvane-rules.yml
dashboard=$root/monitoring/corvane-dashboard.json

promtool check rules "$rules"
promtool test rules "$root/tests/monitoring/rules_test.yml"
# promtool runs the cases there are; each alert must have both kinds.
/usr/bin/python3 - "$rules" "$root/tests/monitoring/rules_test.yml" <<'PY'
import sys, yaml
alerts = {r["alert"] for g in yaml.safe_load(open(sys.argv[1]))["groups"] for r in g["rules"] if "alert" in r}
cases = [c for t in yaml.safe_load(open(sys.argv[2]))["tests"] for c in t.get("alert_rule_test", [])]
firing = {c["alertname"] for c in cases if c.get("exp_alerts")}
quiet = {c["alertname"] for c in cases if not c.get("exp_alerts")}
missing = [f"{a} ({'no firing case' if a not in firing else 'no quiet case'})" for a in sorted(alerts) if a not in firing & quiet]
if missing:
    sys.exit("FAIL: rules_test.yml lacks cases: " + ", ".join(missing))
print(f"rules_test.yml: each of the {len(alerts)} alerts has a case where it fires and one where it is quiet")
PY

work=$(mktemp -d)
pids=()
trap 'netns_stop "${pids[@]}"; rm -rf "$work"' EXIT
netns_hold 30; daemon_ns=$netns_holder; pids+=("$daemon_ns")
netns_hold 30; peers_ns=$netns_holder; pids+=("$peers_ns")
netns_veth "$daemon_ns" "$peers_ns"
netns_config "$work/corvane.cfg" DB0MON
printf 'Timeslots=1,2\nStatusPort=8080\n' >> "$work/corvane.cfg"
netns_enter in_d "$daemon_ns"
# Nobody answers on the peers' side: every family is there from the start.
(cd "$work" && exec "${in_d[@]}" "$build/corvane" > corvane.log 2>&1) &
pids=("$!" "${pids[@]}")
for _ in $(seq 50); do
    "${in_d[@]}" curl -s -m 1 -o "$work/metrics.txt" http://127.0.0.1:8080/metrics && break
    sleep 0.1
done
[ -s "$work/metrics.txt" ] || { echo "FAIL: no /metrics from the daemon"; cat "$work/corvane.log"; exit 1; }
"$root/tests/monitoring/check_metric_names.py" "$work/metrics.txt" "$rules" "$dashboard"
