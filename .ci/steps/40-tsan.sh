# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The tests that run the daemon's threads in process (suites named *Threads*, the
# identification and 62005 waits) under ThreadSanitizer; only their test binaries
# are built. io_sync=0: a send and a receive on one socket do not count as
# synchronisation, so only mutexes, atomics and thread start/join can order memory.
cmake --workflow --preset tsan
