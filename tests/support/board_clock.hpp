// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The status board's clock in tests: it stands still unless a test moves it.
// A BoardClock holds plain function pointers, so the time is one per test
// binary; a fixture that moves it calls reset() in SetUp, so no test starts
// where another left it.
#include <cstdint>

#include "core/status_board.hpp"

namespace corvane::test {

struct TestBoardClock {
    static constexpr int64_t kStartWallMs = 1'800'000'000'000;
    static inline int64_t wall_ms = kStartWallMs;
    static inline int64_t mono_us = 0;
    static void reset() {
        wall_ms = kStartWallMs;
        mono_us = 0;
    }
    static BoardClock clock() { return {[] { return wall_ms; }, [] { return mono_us; }}; }
};

}  // namespace corvane::test
