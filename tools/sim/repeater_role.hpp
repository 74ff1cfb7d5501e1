// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// corvane-sim repeater: plays the Motorola repeater toward the daemon.
#include "sim_options.hpp"

namespace corvane::sim {

// Runs until the run time, a stop step or a stop signal; the exit status is 1
// when any datagram failed verification, else 0 (2 when the socket cannot be opened).
int run_repeater(SimOptions& options);

}  // namespace corvane::sim
