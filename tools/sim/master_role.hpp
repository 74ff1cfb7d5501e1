// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// corvane-sim master: plays the DMR master toward the daemon.
#include "sim_options.hpp"

namespace corvane::sim {

// Runs until the run time, a stop step or a stop signal; exit status 0
// (2 when a socket cannot be opened).
int run_master(SimOptions& options);

}  // namespace corvane::sim
