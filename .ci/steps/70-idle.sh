# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# Resource use of the running daemon (short form, about 25 s): fails when the
# idle targets (CPU, wake-ups a second) are missed. Uses step 10's build.
CORVANE_IDLE_SHORT=1 bench/idle_cost.sh build/default
