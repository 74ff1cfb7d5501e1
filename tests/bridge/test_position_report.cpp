// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/position_report.hpp"
#include "core/byte_order.hpp"
#include "motorola/opcodes.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// The id is printed unpadded as RPT:1234 in the text line but written as 001234 in the position
// packet, so four digits tell the two forms apart.
constexpr uint32_t kRepeater = 1234;  // four digits
// Differs from the destination, so that a swap of the two three-byte fields would show in the
// layout test.
constexpr uint32_t kSource = 2620123;
constexpr uint32_t kDestination = 2620999;

// A data packet as the repeater sends it (64 bytes with room for the trailer).
Bytes data_packet(uint8_t kind, const char* text16 = nullptr, uint8_t slot = 0x20, uint32_t peer = kRepeater) {
    // Bytes not set below stay zero; the text takes 38 to 53, which leaves ten bytes behind it.
    Bytes p(64, 0);
    p[0] = OP_DATA;
    put_be<4>(p.data() + 1, peer);
    put_be<3>(p.data() + 6, kSource);
    put_be<3>(p.data() + 9, kDestination);
    p[17] = slot;
    p[30] = static_cast<uint8_t>(0x40 | kind);  // readers use the low six bits
    // Copies 16 bytes whatever the string holds, so a literal passed here needs at least 16
    // characters.
    if (text16 != nullptr) std::memcpy(p.data() + 38, text16, 16);
    return p;
}

// A report text with full stops at `first` and `first + second_gap`: the
// latitude is the 10 characters from 5 before the first stop, the longitude
// the 10 from 5 after it, the speed 16 after it.
std::string report_text(int first, int second_gap = 11) {
    // 96 characters are six blocks of 16, and every replacement below keeps that length.
    std::string t(96, ' ');
    // The filler is letters without a full stop, so the first stop in the text is the latitude's.
    for (int i = 0; i < 96; ++i) t[i] = static_cast<char>('a' + i % 26);
    // The stop inside this string is at index 5 and so lands on `first`: for 17 the field covers
    // 12 to 21.
    t.replace(first - 5, 10, "N4807.1234");
    // Written without its stop, which the next statement sets. A gap of 11 overwrites the 0 at
    // index 6 and gives E01131.234; a gap of 12 overwrites the 2 after it, gives E011310.34 and
    // leaves no stop at first + 11.
    t.replace(first + 5, 10, "E011310234");
    t[first + second_gap] = '.';  // the longitude's stop: at first + 11 in a good text
    t.replace(first + 16, 4, "427k");
    return t;
}

// The collector lives through all transmissions of one test, and steps grows until a test clears
// it, while out holds just the latest transmission's output.
struct Fixture : testing::Test {
    PositionCollector c;
    std::vector<DataStep> steps;
    std::string out;

    // A data header, then blocks carrying `text` from the second block on.
    void transmission(const std::string& text, int blocks) {
        testing::internal::CaptureStdout();
        steps.push_back(position_report(c, data_packet(DATA_KIND_HEADER)));
        // Block b carries chunk b - 1, so four blocks bring 48 characters, enough for the speed of
        // a stop at 25 (41 to 44). A 96-character text allows seven blocks at most; an eighth
        // would read past its end.
        for (int b = 0; b < blocks; ++b)
            steps.push_back(position_report(
                c, data_packet(DATA_KIND_BLOCK, b == 0 ? "unstored block.." : text.data() + 16 * (b - 1))));
        out = testing::internal::GetCapturedStdout();
    }
    // Built with an explicit length, so zero bytes in the packet are compared too instead of
    // ending the string.
    std::string bytes(std::size_t at, std::size_t n) const {
        return std::string(reinterpret_cast<const char*>(c.position_packet.data() + at), n);
    }
};

using PositionReport = Fixture;

TEST_F(PositionReport, LayoutsByTheFirstFullStop) {
    struct Case {
        int stop;
        const char* name;
        char digit;
    };
    // 18 matches none of the named layouts: it must still be decoded and printed, with the digit
    // 0.
    for (const Case k : {Case{17, "Auto Time+Dist", '4'}, Case{19, "Manual", '1'}, Case{25, "Auto Time", '2'},
                         Case{18, "unknown", '0'}}) {
        SCOPED_TRACE(k.stop);
        // A fresh collector for each case, or coordinates left by the one before could satisfy the
        // checks.
        c = PositionCollector{};
        steps.clear();
        transmission(report_text(k.stop), 4);
        // In order: the header, the first block whose text is not kept, two stored blocks, and the
        // fourth block, which triggers the parse.
        ASSERT_EQ(steps, (std::vector<DataStep>{DataStep::stored, DataStep::dropped, DataStep::stored,
                                                DataStep::stored, DataStep::parsed}));
        const std::string line = "[2620123]Decoded GPS " + std::string(k.name) + " [" + std::to_string(k.stop) +
                                 "]: LAT(N4807.123) LONG(E01131.23) SPEED(427) RPT:1234\r\n";
        EXPECT_EQ(out, line);
        EXPECT_EQ(c.position_packet[63], k.digit);
        EXPECT_EQ(bytes(0, 7), "001234Q");
        EXPECT_EQ(bytes(43, 9), "N4807.123") << "text positions stop-5 .. stop+3";
        EXPECT_EQ(c.position_packet[52], 0);
        // Text positions stop+5 to stop+13: nine of the ten characters, so the last 4 of
        // E01131.234 is cut.
        EXPECT_EQ(bytes(53, 9), "E01131.23");
        EXPECT_EQ(c.position_packet[62], '2');
        EXPECT_EQ(get_be<3>(c.position_packet.data() + 9), kDestination);
        EXPECT_EQ(get_be<3>(c.position_packet.data() + 25), kSource);
        // These are the bytes next to the fields checked above; a field written one byte too wide
        // or shifted would make one of them nonzero.
        for (std::size_t i : {7u, 8u, 12u, 24u, 28u, 42u, 64u, 65u}) EXPECT_EQ(c.position_packet[i], 0) << i;
    }
}

// Runs four transmissions through one collector: bad, good, bad, and one without any stop. The
// report mode digit follows each new text, while the coordinates change only with a text that
// passes the check.
TEST_F(PositionReport, AFailedCheckKeepsTheLastGoodCoordinates) {
    // Before any good text: zero coordinates, the new text's digit, no line.
    transmission(report_text(19, 12), 4);
    EXPECT_EQ(out, "");
    EXPECT_EQ(steps.back(), DataStep::parsed);
    EXPECT_EQ(c.position_packet[63], '1');
    EXPECT_EQ(bytes(43, 9), std::string(9, '\0'));

    transmission(report_text(17), 4);
    EXPECT_NE(out, "");
    std::string other = report_text(19, 12);
    other.replace(14, 10, "S4711.0000");  // new digits that must not come through
    transmission(other, 4);
    EXPECT_EQ(out, "");
    EXPECT_EQ(c.position_packet[63], '1') << "the new text's report mode";
    EXPECT_EQ(bytes(43, 9), "N4807.123") << "the coordinates of the last good report";

    std::string no_stop(96, 'x');
    transmission(no_stop, 4);
    EXPECT_EQ(out, "");
    EXPECT_EQ(c.position_packet[63], '0');
}

// The header of the second transmission must restart the count: if the three earlier blocks still
// counted, all six new ones would parse instead of three.
TEST_F(PositionReport, ParsedAfterTheFourthBlockAndAgainForEachFurther) {
    transmission(report_text(17), 3);
    EXPECT_EQ(steps.back(), DataStep::stored) << "three blocks: nothing parsed";
    EXPECT_EQ(out, "");

    steps.clear();
    transmission(report_text(17), 6);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), DataStep::parsed), 3) << "blocks 4, 5 and 6";
    size_t lines = 0;
    for (size_t at = out.find("Decoded GPS"); at != std::string::npos; at = out.find("Decoded GPS", at + 1)) ++lines;
    EXPECT_EQ(lines, 3u);
}

TEST_F(PositionReport, AFullTextBufferStoresNoMoreButParsesAgain) {
    const std::string text = report_text(17);
    transmission(text, 7);  // one counted, six stored: 96 bytes
    // 7 blocks of 16 are 112, as the first one is counted although its text is not stored.
    EXPECT_EQ(c.collected, 112);
    EXPECT_EQ(std::string(c.text.begin(), c.text.end()), text);
    testing::internal::CaptureStdout();
    // An eighth block of full stops: had it been stored anywhere, the text comparison below would
    // fail.
    EXPECT_EQ(position_report(c, data_packet(DATA_KIND_BLOCK, "................")), DataStep::parsed);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(c.collected, 112);
    EXPECT_EQ(std::string(c.text.begin(), c.text.end()), text) << "never written past its end";
}

TEST_F(PositionReport, OtherSlotsKindsAndShortBlocksChangeNothing) {
    transmission(report_text(17), 2);
    // Taken in mid-transmission, with one block stored, so that both a reset and a further store
    // would show.
    const PositionCollector before = c;
    auto same = [&] {
        return c.collected == before.collected && c.text == before.text && c.position_packet == before.position_packet;
    };
    EXPECT_EQ(position_report(c, data_packet(DATA_KIND_BLOCK, "timeslot one....", 0x00)), DataStep::ignored);
    // 0x40 is a set slot byte without the 0x20 bit, so it does not count as timeslot 2.
    EXPECT_EQ(position_report(c, data_packet(DATA_KIND_HEADER, nullptr, 0x40)), DataStep::ignored);
    EXPECT_TRUE(same());
    EXPECT_EQ(position_report(c, data_packet(7)), DataStep::dropped) << "other kinds end the turn";
    EXPECT_EQ(position_report(c, data_packet(10)), DataStep::dropped);
    EXPECT_TRUE(same());
    // A block cut before the end of its 16 text bytes, and a packet without its kind byte.
    Bytes shorter = data_packet(DATA_KIND_BLOCK, "cut short.......");
    // The text ends at byte 53, so 54 bytes are needed; 53 leave 15 characters.
    shorter.resize(53);
    EXPECT_EQ(position_report(c, shorter), DataStep::ignored);
    Bytes no_kind = data_packet(DATA_KIND_HEADER);
    // Leaves bytes 0 to 29, and the kind is at 30.
    no_kind.resize(30);
    EXPECT_EQ(position_report(c, no_kind), DataStep::ignored);
    EXPECT_TRUE(same());
}

TEST_F(PositionReport, PeerIdsThatDoNotFitKeepTheirLastSixDigits) {
    struct Case {
        uint32_t peer;
        const char* digits;
    };
    // The last six digits are the id modulo 1000000: 2620001 gives 620001, and 4294967295 gives
    // 967295.
    for (const Case k : {Case{7, "000007"}, Case{1234, "001234"}, Case{999999, "999999"}, Case{2620001, "620001"},
                         Case{0xFFFFFFFFu, "967295"}}) {
        c = PositionCollector{};
        position_report(c, data_packet(DATA_KIND_HEADER, nullptr, 0x20, k.peer));
        const std::string text = report_text(17);
        testing::internal::CaptureStdout();
        // Blocks 0 and 1 carry the same chunk; as the first is not stored, the text still starts
        // at its beginning.
        for (int b = 0; b < 4; ++b)
            position_report(c, data_packet(DATA_KIND_BLOCK, text.data() + 16 * (b > 0 ? b - 1 : 0), 0x20, k.peer));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(bytes(0, 7), std::string(k.digits) + "Q") << k.peer;
    }
}

// The hook over loopback sockets: master receives what the daemon's 62006 socket sends.
struct HookFixture : testing::Test {
    test::UdpSocket audio;
    test::UdpSocket master;
    LinkState link;
    ReaderContext ctx;
    uint8_t timeslots = TIMESLOT_2;
    PositionReports reports;

    // The context and the reports hold pointers into the fixture, so a test changes link or
    // timeslots directly and the next hook call sees it.
    HookFixture() {
        ctx.audio_sock = audio.fd();
        ctx.master_audio = master.addr();
        ctx.link = &link;
        reports.timeslots = &timeslots;
    }

    // Transmissions on the slots of slot_bytes, block by block in turn (all
    // headers first), each with its own source and text; returns the output.
    std::string interleaved(const std::vector<uint8_t>& slot_bytes, const std::vector<std::string>& texts,
                            std::vector<bool>* drops = nullptr) {
        testing::internal::CaptureStdout();
        for (std::size_t t = 0; t < slot_bytes.size(); ++t) {
            Bytes p = data_packet(DATA_KIND_HEADER, nullptr, slot_bytes[t]);
            const bool d = position_data_hook(reports, p, ctx);
            if (drops != nullptr) drops->push_back(d);
        }
        for (int b = 0; b < 4; ++b)
            for (std::size_t t = 0; t < slot_bytes.size(); ++t) {
                Bytes p = data_packet(DATA_KIND_BLOCK, texts[t].data() + 16 * (b > 0 ? b - 1 : 0), slot_bytes[t]);
                // Headers all carry kSource and just the blocks differ, so the source expected in
                // the results is the one from the blocks.
                put_be<3>(p.data() + 6, kSource + static_cast<uint32_t>(t));
                const bool d = position_data_hook(reports, p, ctx);
                if (drops != nullptr) drops->push_back(d);
            }
        return testing::internal::GetCapturedStdout();
    }
};

using PositionHook = HookFixture;

// A true result of the hook is the drop, expected for the first block alone; the parsing block
// returns false even when a packet goes out.
TEST_F(PositionHook, SendsThePacketOnlyWhileLoggedInAndDropsEndTheTurn) {
    const std::string text = report_text(17);
    std::vector<bool> drops;
    std::string out = interleaved({0x20}, {text}, &drops);
    EXPECT_NE(out.find("Decoded GPS Auto Time+Dist [17]"), std::string::npos);
    EXPECT_EQ(drops, (std::vector<bool>{false, true, false, false, false}));
    EXPECT_TRUE(master.drain().empty()) << "logged out: parsed and printed, not sent";
    link.master_online = 1;
    out = interleaved({0x20}, {text});
    EXPECT_EQ(out.find("TS1"), std::string::npos) << "timeslot-2 lines stay as they are";
    const auto got = master.drain();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), POSITION_PACKET_LEN);
    EXPECT_EQ(got[0][63], '4');
    EXPECT_EQ(std::string(got[0].begin() + 43, got[0].begin() + 52), "N4807.123");
    EXPECT_EQ(std::string(got[0].begin() + 53, got[0].begin() + 62), "E01131.23");
}

// The blocks of the two slots alternate, so a collector shared between them would mix the texts
// and count to four too early.
TEST_F(PositionHook, BothSlotsAtOnceKeepTheirOwnTexts) {
    timeslots = TIMESLOTS_BOTH;
    link.master_online = 1;
    std::string one = report_text(19);  // Manual on timeslot 1
    // 14 is 19 - 5, the start of the latitude, and the new stop falls on 19 again, which keeps the
    // Manual layout.
    one.replace(14, 10, "S3352.0000");
    const std::string two = report_text(25);  // Auto Time on timeslot 2
    std::vector<bool> drops;
    const std::string out = interleaved({0x00, 0x20}, {one, two}, &drops);
    // Two headers, then the first block of each slot, then three more blocks each: ten results.
    EXPECT_EQ(drops, (std::vector<bool>{false, false, true, true, false, false, false, false, false, false}))
        << "each slot drops its own first block";
    EXPECT_EQ(out,
              "[2620123]Decoded GPS Manual [19]: LAT(S3352.000) LONG(E01131.23) SPEED(427) RPT:1234 TS1\r\n"
              "[2620124]Decoded GPS Auto Time [25]: LAT(N4807.123) LONG(E01131.23) SPEED(427) RPT:1234\r\n");
    const auto got = master.drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][63], '1');
    EXPECT_EQ(std::string(got[0].begin() + 43, got[0].begin() + 52), "S3352.000");
    EXPECT_EQ(get_be<3>(got[0].data() + 25), kSource);
    EXPECT_EQ(got[1][63], '2');
    EXPECT_EQ(std::string(got[1].begin() + 43, got[1].begin() + 52), "N4807.123");
    EXPECT_EQ(get_be<3>(got[1].data() + 25), kSource + 1);
}

TEST_F(PositionHook, ASlotNotBridgedChangesNothing) {
    struct Case {
        uint8_t timeslots;
        uint8_t slot_byte;  // of the transmission not bridged
    };
    for (const Case k : {Case{TIMESLOT_2, 0x00}, Case{TIMESLOT_1, 0x20}}) {
        timeslots = k.timeslots;
        reports = PositionReports{};
        // The reset above also clears this pointer, so it has to be set again before the hook
        // runs.
        reports.timeslots = &timeslots;
        // Logged in, so that an empty master socket is due to the slot and not to the login state.
        link.master_online = 1;
        std::vector<bool> drops;
        const std::string out = interleaved({k.slot_byte}, {report_text(17)}, &drops);
        EXPECT_EQ(out, "") << int{k.timeslots};
        // One header and four blocks give five results.
        EXPECT_EQ(drops, std::vector<bool>(5, false)) << "not even the first block ends the turn";
        EXPECT_TRUE(master.drain().empty());
        for (const PositionCollector& c : reports.per_slot) EXPECT_EQ(c.collected, 0);
    }
    // Timeslot 1 alone bridges timeslot 1.
    timeslots = TIMESLOT_1;
    // The counterpart to the second case: with the same setting, a transmission on timeslot 1 is
    // printed and sent.
    EXPECT_NE(interleaved({0x00}, {report_text(17)}).find(" TS1\r\n"), std::string::npos);
    EXPECT_EQ(master.drain().size(), 1u);
}

}  // namespace
}  // namespace corvane
