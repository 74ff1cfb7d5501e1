// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Journal priorities: when standard output is the journal, a line that reports
// a fault starts with the kernel-style prefix ("<3>" error, "<4>" warning),
// which journald strips and records as the line's priority, so
// `journalctl -p warning` shows the faults alone. Anywhere else (a terminal, a
// pipe, a file) every line stays byte for byte without it.
#include <sys/types.h>

namespace corvane {

enum class Severity { info, warning, error };

// Whether JOURNAL_STREAM's text ("DEVICE:INODE", decimal, see systemd.exec(5))
// names the file with device dev and inode ino. nullptr or malformed: false.
bool journal_stream_matches(const char* journal_stream, dev_t dev, ino_t ino);

// Whether the file open on fd is the journal stream JOURNAL_STREAM names.
bool fd_is_journal_stream(int fd, const char* journal_stream);

// Set once at start (from standard output), before the workers; read-only after.
void set_log_journal(bool journal);
bool log_journal();

// The line prefix for a severity: "<3>", "<4>" or "" (info, or not the journal).
const char* log_prefix(Severity severity);

// Writes `format` and its arguments (as printf) to standard output behind the
// prefix of `severity`, under standard output's lock, so no other thread's
// line comes between the prefix and the text. The way a line that reports a
// fault is written; the text is the caller's, byte for byte.
[[gnu::format(printf, 2, 3)]] void log_line(Severity severity, const char* format, ...);

}  // namespace corvane
