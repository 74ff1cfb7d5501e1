# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The README test command: build and run every test.
cmake --workflow --preset default
