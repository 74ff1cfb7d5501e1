// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How a log line names its timeslot: timeslot-2 lines stay as they always
// were, timeslot-1 lines carry " TS1" where they do not name the slot already.
#include <cstdint>

namespace corvane {

constexpr const char* slot_tag(int slot) { return slot == 1 ? " TS1" : ""; }

}  // namespace corvane
