# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The alert rules and the Grafana dashboard (monitoring/, under a second, needs
# root): promtool checks the rules and runs their unit tests, and every metric
# name they and the dashboard use, and every dashboard query's data, is held to
# a live /metrics scrape of the daemon. Uses step 10's build.
tests/monitoring/check_monitoring.sh build/default
