#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# All tests: installs the Debian packages that are missing (the same step CI
# takes), then configures, builds and runs the tests of a preset.
# Usage: tools/test.sh [preset]   (default: default; asan: under the sanitizers)
# The end-to-end tests and the demo need network namespaces: as root they run,
# otherwise the end-to-end tests skip and the demo runs in a user namespace where
# the kernel allows it (with CI=true a skip is a failure).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh build test demo
exec cmake --workflow --preset "${1:-default}"
