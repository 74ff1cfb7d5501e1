// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The log time stamp: local time in asctime form without its line feed.
#include <ctime>

namespace corvane {

using LogTime = char[25];

// Formats t into out (24 characters and a terminator); thread-safe.
void log_time(LogTime& out, std::time_t t);

}  // namespace corvane
