// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// corvane-sim junk: floods the daemon's ports with datagrams it must shrug
// off: random bytes, Motorola packets whose trailer is wrong, lengths a port
// does not take, and well-formed packets from an address that is not a peer.
#include "sim_options.hpp"

namespace corvane::sim {

// Sends at --rate from --delay until --time; exit status 0 (2 when a socket cannot be opened).
int run_junk(SimOptions& options);

}  // namespace corvane::sim
