# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --workflow --preset asan
