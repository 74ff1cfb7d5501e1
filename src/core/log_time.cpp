// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/log_time.hpp"

#include <cstring>

namespace corvane {

void log_time(LogTime& out, std::time_t t) {
    std::tm local{};
    char text[64] = {};
    localtime_r(&t, &local);
    asctime_r(&local, text);
    // The first 24 characters stop just before asctime's line feed; the terminator is added
    // separately.
    std::memcpy(out, text, 24);
    out[24] = '\0';
}

}  // namespace corvane
