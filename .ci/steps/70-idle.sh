# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# Resource use of the running daemon (short form, about 25 s): fails when the
# idle targets (CPU, wake-ups a second) are missed. Uses step 10's build. The
# status server is on (nobody asks it): the targets hold with its thread too.
CORVANE_IDLE_SHORT=1 CORVANE_IDLE_STATUS_PORT=8080 bench/idle_cost.sh build/default
