// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Log lines as for the journal (priority prefixes) while one of these lives:
// the setting is process-wide, so the guard puts it back however its scope ends.
#include "core/log_priority.hpp"

namespace corvane::test {

struct JournalLog {
    JournalLog() { set_log_journal(true); }
    ~JournalLog() { set_log_journal(false); }
    JournalLog(const JournalLog&) = delete;
    JournalLog& operator=(const JournalLog&) = delete;
};

}  // namespace corvane::test
