# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The benchmark build of docs/testing.md, and every benchmark run once, briefly:
# a crash, an error or a skipped benchmark fails the step; the figures do not.
cmake --preset release
cmake --build --preset release
bench/run_once.sh build/release/corvane_bench 0.01
