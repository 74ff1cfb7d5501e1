// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Whole numbers in the simulators' options and scenario steps.
#include <cstdlib>

namespace corvane::sim {

// A decimal number in low..high, the whole text and nothing more.
inline bool parse_long(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

}  // namespace corvane::sim
