# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The benchmark build of docs/testing.md, and every benchmark run once, briefly:
# a crash, an error or a skipped benchmark fails the step; the figures do not.
# The release binaries carry Debian's hardening (cmake/hardening.cmake).
# Without the tests: steps 10, 20 and 40 run them, and on two cores building
# them a fourth time would cost minutes of the budget.
cmake --preset release -DCORVANE_TESTS=OFF
cmake --build --preset release
tests/packaging/check_hardening.sh build/release/corvane build/release/corvane-sim
bench/run_once.sh build/release/corvane_bench 0.01
