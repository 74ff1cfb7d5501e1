# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# Every tracked source, script and CMake file starts with its SPDX licence line
# (tools/spdx.sh adds the missing ones).
tools/spdx.sh --check && echo "spdx: every file has its licence line"
