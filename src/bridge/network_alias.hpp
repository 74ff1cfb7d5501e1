// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A talker alias from the network: the master's frames carry it as the air
// does, in the embedded LC of some superframes (FLCO 4..7). Toward the
// repeater such a superframe's burst E carries that LC in bytes 56..64, as
// the repeater's own burst E packets do; the others carry the call's.
#include <array>
#include <cstdint>
#include <span>

#include "dmr/full_lc.hpp"

namespace corvane {

// The 128 embedded LC bits a superframe's bursts B..E brought (transmission
// order): true, with its 9 bytes in lc, when they decode with a good checksum
// to a talker alias LC.
bool network_alias_lc(std::span<const uint8_t, 128> embedded, FullLc& lc);

}  // namespace corvane
