// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master's one-byte answer to a login or keep-alive "A".
#include "core/link_state.hpp"

namespace corvane {

inline constexpr int32_t MASTER_ANSWER_TIMER = 15;

// Refreshes the login while it holds; an answer never logs the daemon in.
inline void master_answer(LinkState& link) {
    int32_t timer = link.master_timer.load();
    while (timer > 0 && !link.master_timer.compare_exchange_weak(timer, MASTER_ANSWER_TIMER)) {
    }
}

}  // namespace corvane
