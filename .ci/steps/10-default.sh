set -euo pipefail
# The README test command: build and run every test.
cmake --workflow --preset default
