// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Seeded loss and duplication of the voice bursts a simulator sends, so a run
// with the same seed drops and repeats the same packets again.
#include <cstdint>

namespace corvane::sim {

struct LossDice {
    double loss = 0;  // share of voice bursts not sent
    double dup = 0;   // share of voice bursts sent twice
    uint64_t state = 1;
    unsigned dropped = 0;
    unsigned doubled = 0;
};

// The dice for the given shares, seeded (seed 0 is taken as 1).
LossDice make_loss_dice(double loss, double dup, uint32_t seed);

enum class BurstFate { send, drop, send_twice };

// One draw per burst; a burst is dropped or doubled, never both.
BurstFate draw_fate(LossDice& dice);

// How many times a burst of that fate goes out.
constexpr int copies(BurstFate f) { return f == BurstFate::drop ? 0 : f == BurstFate::send_twice ? 2 : 1; }

}  // namespace corvane::sim
