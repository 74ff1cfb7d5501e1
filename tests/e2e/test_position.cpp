// SPDX-License-Identifier: GPL-2.0-or-later
// Position reports through the real daemon: the repeater's data transmission
// is decoded and logged either way, and reaches the master as one 66-byte
// position packet only while the daemon is logged in there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "e2e_suite.hpp"
#include "expected.hpp"
#include "netns_pair.hpp"
#include "record_queries.hpp"

namespace corvane::e2e {
namespace {

constexpr std::size_t kPositionLen = 66;
constexpr int kTextBlocks = 3;  // the simulator's layouts: parsed exactly once

// The data packets the repeater sent for one report (picked by its source ID).
std::vector<Datagram> report_packets(const ScenarioRecord& r, const ReportPlan& plan) {
    std::vector<Datagram> out;
    for (const Datagram& d : sent(r.at_repeater, 0x84))
        if (d.bytes.size() > 8 && ((d.bytes[6] << 16) | (d.bytes[7] << 8) | d.bytes[8]) == static_cast<int>(plan.src))
            out.push_back(d);
    return out;
}

// "[src]Decoded GPS Auto Time+Dist [17]: LAT(...) LONG(...) SPEED(...) RPT:peer" and its "\r".
std::string decoded_line(const ReportPlan& p) {
    char line[160];
    std::snprintf(line, sizeof line, "[%u]Decoded GPS Auto Time+Dist [17]: LAT(%.9s) LONG(%.9s) SPEED(%03d) RPT:%u\r",
                  p.src, p.lat, p.lon, p.speed, REPORTING_REPEATER_ID);
    return line;
}

// Written out field by field: peer as six digits, 'Q', IDs big-endian, nine
// characters of each coordinate, '2', the report-mode digit, zeros elsewhere.
std::vector<uint8_t> position_packet(const ReportPlan& p, char mode) {
    std::vector<uint8_t> b(kPositionLen, 0);
    char peer[8];
    std::snprintf(peer, sizeof peer, "%06u", REPORTING_REPEATER_ID);
    std::memcpy(b.data(), peer, 6);
    b[6] = 'Q';
    for (int i = 0; i < 3; ++i) {
        b[9 + i] = static_cast<uint8_t>(p.dst >> (16 - 8 * i));
        b[25 + i] = static_cast<uint8_t>(p.src >> (16 - 8 * i));
    }
    std::memcpy(b.data() + 43, p.lat, 9);
    std::memcpy(b.data() + 53, p.lon, 9);
    b[62] = '2';
    b[63] = static_cast<uint8_t>(mode);
    return b;
}

double login_time(const ScenarioRecord& r) { return first_time(received_of_length(r.at_master, 1)); }

void expect_whole_report(const std::vector<Datagram>& packets) {
    ASSERT_EQ(packets.size(), 2u + kTextBlocks) << "data header, the block without text, three text blocks";
    for (const Datagram& d : packets) EXPECT_NE(d.what.find(", ts2"), std::string::npos) << d.what;
}

using PositionReports = ScenarioTest;

TEST_F(PositionReports, WhileLoggedOutTheReportIsDecodedButNotForwarded) {
    const ScenarioRecord& r = run();
    const std::vector<Datagram> packets = report_packets(r, REPORT_LOGGED_OUT);
    expect_whole_report(packets);
    const double login = login_time(r);
    ASSERT_LT(login, NEVER) << "no login at the master";
    ASSERT_LT(packets.back().t, login) << "the scenario's timing no longer holds: the report must precede the login";

    const std::string line = decoded_line(REPORT_LOGGED_OUT);
    EXPECT_TRUE(has_line(r.daemon, line)) << line;
    EXPECT_LT(line_time(r.daemon, line), line_time(r.daemon, LOGIN_LINE)) << "decoded while logged out";
    const double next_report = first_time(report_packets(r, REPORT_LOGGED_IN));
    for (const Datagram& d : received_of_length(r.at_master, kPositionLen))
        EXPECT_GT(d.t, next_report) << "a position packet before the logged-in report: " << d.what;
}

TEST_F(PositionReports, WhileLoggedInOnePositionPacketReachesTheMaster) {
    const ScenarioRecord& r = run();
    const std::vector<Datagram> packets = report_packets(r, REPORT_LOGGED_IN);
    expect_whole_report(packets);
    const double login = login_time(r);
    ASSERT_LT(packets.front().t, NEVER);
    ASSERT_GT(packets.front().t, login) << "the scenario's timing no longer holds: the report must follow the login";

    const std::string line = decoded_line(REPORT_LOGGED_IN);
    EXPECT_TRUE(has_line(r.daemon, line)) << line;
    EXPECT_EQ(count_lines(r.daemon, "Decoded GPS"), 2) << "each report parsed once, after its third text block";

    const std::vector<Datagram> positions = received_of_length(r.at_master, kPositionLen);
    ASSERT_EQ(positions.size(), 1u) << "one parse, one position packet";
    const Datagram& d = positions[0];
    EXPECT_EQ(to_hex(d.bytes), to_hex(position_packet(REPORT_LOGGED_IN, '4')));
    // The simulators' own stamps: the lines' arrival at the test is read in
    // rounds, one pipe after the other, and orders nothing this close.
    EXPECT_GE(wall_span(packets.back().wall, d.wall), 0.0) << "sent when the last text block is parsed";
    EXPECT_EQ(d.local_port, 62006);
    EXPECT_EQ(d.peer, std::string(DAEMON_IP) + ":62006") << "from the daemon's 62006 socket";
    // The master simulator's own reading of it.
    EXPECT_NE(d.what.find("lat \"N4807.123\", lon \"E01131.23\", mode '4' (Auto Time+Dist), other bytes zero"),
              std::string::npos)
        << d.what;
    EXPECT_TRUE(line_time(r.master, "1 position packets received") < NEVER);
}

}  // namespace
}  // namespace corvane::e2e
