// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Small questions asked of a scenario record.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "scenario.hpp"

namespace corvane::e2e {

inline constexpr double NEVER = std::numeric_limits<double>::infinity();

// Datagrams the daemon sent to a simulator (rx there) with this opcode, or of this length for the master.
std::vector<Datagram> received(const std::vector<Datagram>& all, uint8_t opcode);
std::vector<Datagram> received_of_length(const std::vector<Datagram>& all, std::size_t len);
// Datagrams a simulator sent, with this first byte.
std::vector<Datagram> sent(const std::vector<Datagram>& all, uint8_t first_byte);

std::vector<Datagram> after(const std::vector<Datagram>& all, double t);
// Those at or after `d` by the simulators' own stamps: what two simulators print
// within one read of the test's is ordered only by these.
std::vector<Datagram> not_before(const std::vector<Datagram>& all, const Datagram& d);
double first_time(const std::vector<Datagram>& all);

// Time of the first line containing text at or after `from`, or NEVER.
double line_time(const std::vector<TimedLine>& lines, const std::string& text, double from = -NEVER);
int count_lines(const std::vector<TimedLine>& lines, const std::string& text);
// Whether a line reads exactly `text` once colour codes are taken out.
bool has_line(const std::vector<TimedLine>& lines, const std::string& text);
std::string without_colour(const std::string& text);
// A call a simulator played: its "call starts: .., frames F..L" (master) or
// "call N starts: .., packets F..L" (repeater) line and the "sent" line after it.
struct PlayedCall {
    double started = -1, sent = -1;
    uint16_t first = 0, last = 0;
    int frames() const { return static_cast<uint16_t>(last - first) + 1; }
    // Whether a packet number is one of the call's, across a wrap.
    bool holds(uint16_t packet) const { return static_cast<uint16_t>(packet - first) <= static_cast<uint16_t>(last - first); }
};
// The first call whose start line came after `after`; started < 0: none.
PlayedCall call_after(const std::vector<TimedLine>& lines, double after);

// The daemon's log line of a login at the master.
inline constexpr const char* LOGIN_LINE = " Sende Anmeldung an DMR Master  IP:192.0.2.2";

}  // namespace corvane::e2e
