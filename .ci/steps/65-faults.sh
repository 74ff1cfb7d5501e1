# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# Fault and load scenarios end to end (restarts, loss, junk floods, soak), in
# their short form: all in parallel, each at most a minute, about a minute in all.
# They run from step 10's tree (the same preset: a second tree would build it
# all again). The full form: CORVANE_FAULTS_FULL=1 build/default/corvane_e2e_faults
cmake --build --preset default --target corvane corvane-sim corvane_e2e_faults
ctest --test-dir build/default -L faults --output-on-failure
