# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The benchmark build of docs/testing.md (built, not run), so the release preset keeps building.
cmake --preset release
cmake --build --preset release
