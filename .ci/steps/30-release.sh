set -euo pipefail
# The README benchmark build (built, not run), so the release preset keeps building.
cmake --preset release
cmake --build --preset release
