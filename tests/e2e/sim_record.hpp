// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The simulators' datagram lines, read back:
//   <time> <rx|tx> <local port> <peer ip:port> <length> <hex> <what it is>
// <time> is the simulator's wall clock, HH:MM:SS.uuuuuu (or .mmm).
#include <cstdint>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "support/hex.hpp"

namespace corvane::e2e {

struct Datagram {
    double t = 0;      // arrival time of the line at the test (coarse: output is read in rounds)
    double wall = -1;  // the simulator's own time of the send or receive, seconds since midnight
    bool rx = false;
    int local_port = 0;
    std::string peer;  // "ip:port"
    std::vector<uint8_t> bytes;
    std::string what;

    uint8_t opcode() const { return bytes.empty() ? 0 : bytes[0]; }
    bool trailer_ok() const { return what.find("trailer ok") != std::string::npos; }
    // The bytes before the 10-byte trailer.
    std::vector<uint8_t> body() const;
};

bool parse_datagram_line(const TimedLine& line, Datagram& out);
// "HH:MM:SS.frac" as seconds since midnight; -1 when malformed.
double parse_wall_time(const std::string& text);
// b - a in seconds for two wall times, across midnight.
double wall_span(double a, double b);
std::vector<Datagram> datagrams_of(const std::vector<TimedLine>& lines);

using test::from_hex;
using test::to_hex;

}  // namespace corvane::e2e
