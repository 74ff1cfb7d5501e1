// SPDX-License-Identifier: GPL-2.0-or-later
// Both timeslots through the real daemon (Timeslots=1,2): four calls at once,
// a call on each slot each way, every frame arriving on its own slot, each
// slot's spacing printed; and a position report on each slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "dmr/AMBEplus2_33.hpp"
#include "e2e_suite.hpp"
#include "record_queries.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

// Joins the kind letters in arrival order, so one string comparison catches a lost, repeated or
// swapped frame anywhere in the call.
std::string kinds(const std::vector<MasterVoiceFrame>& frames) {
    std::string s;
    for (const MasterVoiceFrame& f : frames) s += f.kind;
    return s;
}

// Puts the figures into the test's properties and on stdout without judging them, so a slow
// machine cannot fail a test here.
void report(const std::string& name, const std::vector<double>& ms) {
    char text[200];
    std::snprintf(text, sizeof text, "n %zu, min %.3f ms, p50 %.3f ms, p99 %.3f ms, max %.3f ms", ms.size(),
                  percentile(ms, 0), percentile(ms, 50), percentile(ms, 99), percentile(ms, 100));
    testing::Test::RecordProperty(name, text);
    std::printf("[ figure   ] %s: %s\n", name.c_str(), text);
}

using BothTimeslots = ScenarioTest;

TEST_F(BothTimeslots, EachMotorolaCallArrivesWholeOnItsSlot) {
    const ScenarioRecord& r = run();
    for (const auto& [call, ts] : {std::pair{BOTH_MOTOROLA_TS1, 1}, std::pair{BOTH_MOTOROLA_TS2, 2}}) {
        SCOPED_TRACE(call.src);
        // The two calls overlap in time and their packets are mixed in the record; picking by
        // source first is what lets the loop below compare by index.
        const std::vector<MotVoicePacket> sent = with_source(motorola_voice(r.at_repeater, false), call.src);
        const std::vector<MasterVoiceFrame> got = with_source(master_frames(r.at_master, true), call.src);
        ASSERT_EQ(sent.size(), 20u) << "a header, 18 bursts and a terminator";
        // The single header goes out as the sync frame S, so 1 + 3 * 6 + 1 = 20 letters stand
        // against the 20 packets sent, one to one.
        EXPECT_EQ(kinds(got), "SABCDEFABCDEFABCDEFT");
        ASSERT_EQ(got.size(), sent.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].packet, sent[i].packet) << i;
            EXPECT_EQ(got[i].slot, ts) << i;
            // The raw byte names the slot in both halves, 0x11 for slot 1 and 0x22 for slot 2, and
            // is checked beside the parsed slot.
            EXPECT_EQ(got[i].d->bytes[17], ts == 1 ? 0x11 : 0x22) << i;
            EXPECT_EQ(got[i].call_type, ts == 1 ? 1 : 0) << i;
            // Only bursts A to F carry vocoder frames; with the kind in the loop condition, S and
            // T run the body zero times.
            for (std::size_t k = 0; k < 3 && got[i].kind >= 'A' && got[i].kind <= 'F'; ++k) {
                // The decoder takes a writable pointer and the record is const, so it works on a
                // copy.
                std::array<uint8_t, 72> fec = got[i].fec[k];
                std::array<uint8_t, 49> decoded{};
                uint8_t a = 0, b = 0;
                decodiere_AMBEplus2_33(fec.data(), &a, &b, AMBE_ORDER_PLAIN, decoded.data());
                EXPECT_EQ(vocoder_value(decoded.data()), sent[i].vocoder[k]) << i << " frame " << k;
            }
        }
    }
    EXPECT_GE(count_lines(r.daemon, " Zovu RX+ slot:1 destination_id:1 source_id:2620511 "), 1);
    EXPECT_GE(count_lines(r.daemon, " Zovu RX- ID:2620511 TS1"), 1);
    EXPECT_GE(count_lines(r.daemon, " Zovu RX+ slot:2 destination_id:2620599 source_id:2620522 "), 1);
}

TEST_F(BothTimeslots, EachNetworkCallArrivesWholeOnItsSlot) {
    const ScenarioRecord& r = run();
    for (const auto& [call, ts] : {std::pair{BOTH_MASTER_TS1, 1}, std::pair{BOTH_MASTER_TS2, 2}}) {
        SCOPED_TRACE(call.src);
        const std::vector<MasterVoiceFrame> sent = with_source(master_frames(r.at_master, false), call.src);
        const std::vector<MotVoicePacket> got = with_source(motorola_voice(r.at_repeater, true), call.src);
        ASSERT_EQ(sent.size(), 2u + 6u * BOTH_MASTER_SUPERFRAMES) << "a header, the bursts and a terminator";
        ASSERT_EQ(got.size(), sent.size()) << "every frame of the call reached the repeater";
        std::vector<double> gaps, deviation;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].packet, sent[i].packet) << i;
            // Bit 0x20 of the slot byte is set for timeslot 2 and clear for timeslot 1; comparing
            // two booleans checks both directions.
            EXPECT_EQ((got[i].slot & 0x20) != 0, ts == 2) << i;
            EXPECT_EQ(got[i].seq, got[0].seq) << i;
            EXPECT_EQ(got[i].ctrl, got[0].ctrl) << i;
            // Packet 3 must stand at the first timestamp + 1440. A counter shared by both slots
            // would step further whenever the other call sent between two packets.
            EXPECT_EQ(got[i].timestamp, got[0].timestamp + 480 * i) << "each slot a stream of its own, " << i;
            // The first packet has no predecessor, so n packets give n - 1 gaps.
            if (i == 0) continue;
            const double ms = wall_span(got[i - 1].d->wall, got[i].d->wall) * 1000;
            gaps.push_back(ms);
            deviation.push_back(std::abs(ms - 60));
        }
        EXPECT_EQ(got.front().kind, 1);
        EXPECT_EQ(got.back().kind, 2);
        // Each slot paced on its own is the scheduler's behaviour, tested on the
        // reader's fake clock (tests/bridge/test_master_reader_slots.cpp); the spacing
        // the repeater saw is a figure (target: p99 within 1 ms of 60 ms, judged by
        // bench/e2e_figures.sh on a quiet machine).
        report("spacing_ts" + std::to_string(ts) + "_at_repeater", gaps);
        report("spacing_ts" + std::to_string(ts) + "_deviation_from_60ms", deviation);
    }
    EXPECT_GE(count_lines(r.daemon, " SENDE EIN "), 2);
    EXPECT_EQ(count_lines(r.daemon, " SENDE AUS 1 TS1"), 1);
    EXPECT_EQ(count_lines(r.daemon, "SENDE TIMEOUT"), 0);
    // Two sources talk at once here, but on different slots, so neither may be taken for an
    // intruder in the other's call.
    EXPECT_EQ(count_lines(r.daemon, "DMR-ID change"), 0);
}

TEST_F(BothTimeslots, APositionReportOnEachSlotIsForwarded) {
    const ScenarioRecord& r = run();
    // The length alone picks the position reports out of everything the master received; the
    // source in each one then tells which plan it belongs to.
    const std::vector<Datagram> positions = received_of_length(r.at_master, 66);
    ASSERT_EQ(positions.size(), 2u);
    for (const auto& [plan, ts] : {std::pair{BOTH_REPORT_TS1, 1}, std::pair{BOTH_REPORT_TS2, 2}}) {
        SCOPED_TRACE(plan.src);
        int found = 0;
        // The source is 24 bits with the high byte first: 27 FC 5F in bytes 25 to 27 would be
        // 2620511.
        for (const Datagram& d : positions)
            if (((d.bytes[25] << 16) | (d.bytes[26] << 8) | d.bytes[27]) == static_cast<int>(plan.src)) {
                ++found;
                // Latitude fills bytes 43 to 51 and longitude bytes 53 to 61, nine characters
                // each; byte 52 between them is not compared.
                EXPECT_EQ(std::string(d.bytes.begin() + 43, d.bytes.begin() + 52), std::string(plan.lat, 9));
                EXPECT_EQ(std::string(d.bytes.begin() + 53, d.bytes.begin() + 62), std::string(plan.lon, 9));
            }
        EXPECT_EQ(found, 1);
        int lines = 0;
        for (const TimedLine& l : r.daemon) {
            // Colour codes are stripped first, since one inside the searched text would hide the
            // match.
            const std::string t = without_colour(l.text);
            if (t.find("[" + std::to_string(plan.src) + "]Decoded GPS") == std::string::npos) continue;
            ++lines;
            // For slot 1 the line must end its text with TS1 before the carriage return; for slot
            // 2 that text must be absent.
            EXPECT_EQ(t.find(" TS1\r") != std::string::npos, ts == 1) << t;
        }
        EXPECT_EQ(lines, 1);
    }
}

}  // namespace
}  // namespace corvane::e2e
