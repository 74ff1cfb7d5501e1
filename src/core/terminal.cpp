// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/terminal.hpp"

namespace corvane {

namespace {
// Written before the workers start, read-only afterwards, like the configuration.
// Until daemon_main looks at standard output, the log keeps its escapes.
bool terminal_output = true;
}  // namespace

void set_log_terminal(bool terminal) { terminal_output = terminal; }

bool log_terminal() { return terminal_output; }

const char* ansi(const char* escape) { return terminal_output ? escape : ""; }

}  // namespace corvane
