# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# Fault and load scenarios end to end (restarts, loss, junk floods, soak), in
# their short form: all in parallel, each at most a minute, about a minute in all.
# The full form: CORVANE_FAULTS_FULL=1 build/faults/corvane_e2e_faults
cmake --preset default -B build/faults
cmake --build build/faults --target corvane corvane-sim corvane_e2e_faults
ctest --test-dir build/faults -L faults --output-on-failure
