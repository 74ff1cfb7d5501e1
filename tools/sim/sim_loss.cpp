// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_loss.hpp"

namespace corvane::sim {

namespace {

// xorshift64*: small, fast and the same on every platform.
double next_unit(uint64_t& s) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    // The top 53 bits times 2^-53 give a value from 0 up to but not including 1.
    return static_cast<double>((s * 2685821657736338717ULL) >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace

LossDice make_loss_dice(double loss, double dup, uint32_t seed) {
    LossDice d;
    d.loss = loss;
    d.dup = dup;
    // Xorshift never leaves state 0; a 32-bit seed cannot clear the constant's upper half.
    d.state = 0x9E3779B97F4A7C15ULL ^ (seed == 0 ? 1u : seed);
    return d;
}

BurstFate draw_fate(LossDice& d) {
    if (d.loss <= 0 && d.dup <= 0) return BurstFate::send;
    const double u = next_unit(d.state);
    // With loss 0.1 and dup 0.2, 0.05 drops, 0.25 doubles and 0.7 sends once.
    if (u < d.loss) {
        ++d.dropped;
        return BurstFate::drop;
    }
    if (u < d.loss + d.dup) {
        ++d.doubled;
        return BurstFate::send_twice;
    }
    return BurstFate::send;
}

}  // namespace corvane::sim
