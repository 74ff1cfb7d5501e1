# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The status server of the running daemon (about 50 s, needs root): during
# calls both ways on both slots, /status.json names them, /metrics passes
# promtool, headless Chromium renders the page's last-heard rows, a client at
# 200 GET/s and the bad inputs (1,000 connections, a byte a second, a 1 MB
# request line, random bytes, a POST with a body, a 10,000-character path)
# leave the calls whole, the log quiet and the memory where it was. Prints the
# figures. Uses step 10's build.
bench/status_figures.sh build/default
