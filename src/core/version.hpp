// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The daemon's version and the firmware text it shows the master.

namespace corvane {

inline constexpr const char* CORVANE_VERSION = "0.95";

// Firmware text shown to the master; set at start right after the configuration is read.
inline char RptrFw[13] = {};

}  // namespace corvane
