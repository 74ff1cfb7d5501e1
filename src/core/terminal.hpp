// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Colour escapes and the progress bar belong on a terminal only: a journal or a
// log file gets the same lines as plain text.
namespace corvane {

// Whether standard output is a terminal; set once at start, before the workers.
void set_log_terminal(bool terminal);
bool log_terminal();

// The escape sequence itself on a terminal, "" otherwise.
const char* ansi(const char* escape);

}  // namespace corvane
