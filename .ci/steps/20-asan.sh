set -euo pipefail
# The tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --workflow --preset asan
