// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/log_priority.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace corvane {

namespace {
// Written before the workers start, like the terminal flag.
bool journal_output = false;

// A decimal number up to `end`; false when there is none or it overflows.
bool parse_decimal(const char*& p, char end, unsigned long long& out) {
    // strtoull would accept leading spaces and a sign, so the first character must be a digit.
    if (*p < '0' || *p > '9') return false;
    char* stop = nullptr;
    // Overflow shows only in errno, which strtoull leaves alone on success, so it is cleared
    // first.
    errno = 0;
    out = std::strtoull(p, &stop, 10);
    if (errno != 0 || *stop != end) return false;
    // p moves only on success and then rests on the end character, which the caller steps over.
    p = stop;
    return true;
}
}  // namespace

// Parses both numbers before comparing: "8:1234" gives d = 8 and i = 1234, while "8:1234x" fails
// on the trailing character.
bool journal_stream_matches(const char* journal_stream, dev_t dev, ino_t ino) {
    if (journal_stream == nullptr) return false;
    const char* p = journal_stream;
    unsigned long long d = 0;
    unsigned long long i = 0;
    if (!parse_decimal(p, ':', d)) return false;
    ++p;
    if (!parse_decimal(p, '\0', i)) return false;
    return d == static_cast<unsigned long long>(dev) && i == static_cast<unsigned long long>(ino);
}

bool fd_is_journal_stream(int fd, const char* journal_stream) {
    struct stat st {};
    if (journal_stream == nullptr || fstat(fd, &st) != 0) return false;
    // Device and inode are compared together, since an inode number is unique only within its
    // device.
    return journal_stream_matches(journal_stream, st.st_dev, st.st_ino);
}

void set_log_journal(bool journal) { journal_output = journal; }

bool log_journal() { return journal_output; }

const char* log_prefix(Severity severity) {
    if (!journal_output) return "";
    switch (severity) {
    case Severity::error: return "<3>";
    case Severity::warning: return "<4>";
    case Severity::info: break;
    }
    return "";
}

void log_line(Severity severity, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    flockfile(stdout);
    std::fputs(log_prefix(severity), stdout);
    std::vprintf(format, args);
    funlockfile(stdout);
    va_end(args);
}

}  // namespace corvane
