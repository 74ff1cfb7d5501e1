// SPDX-License-Identifier: GPL-2.0-or-later
// ColourCode=5, end to end: a call from the repeater reaches the master with
// colour code 5 in every slot type (header, terminator) and EMB (bursts B..F),
// read by the tests' own decoder with each code's own parity check; a call
// from the master reaches the repeater as without the key (its own colour code
// in the EMB byte, every packet there).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "e2e_suite.hpp"
#include "record_queries.hpp"
#include "support/lc_model.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

using ColourCodeFive = ScenarioTest;

std::array<uint8_t, 33> burst_of(const Datagram& d) { return test::frame_payload_burst(d.bytes); }

TEST_F(ColourCodeFive, EverySlotTypeAndEmbTowardTheMasterCarriesIt) {
    const ScenarioRecord& r = run();
    EXPECT_TRUE(has_line(r.daemon, "ColourCode=[5]"));
    const PlayedCall c = call_after(r.repeater, go_time(r));
    ASSERT_GT(c.sent, 0);
    std::set<uint16_t> got;
    int headers = 0, terminators = 0, embs = 0;
    bool printed = false;
    constexpr uint8_t kLcss[6] = {0, 1, 3, 3, 2, 0};
    for (const MasterVoiceFrame& f : with_source(master_frames(r.at_master, true), COLOUR_MOTOROLA.src)) {
        if (!c.holds(f.packet)) continue;
        got.insert(f.packet);
        const auto burst = burst_of(*f.d);
        if (f.kind == 'H' || f.kind == 'T') {
            const test::LcBurstReading lc = test::read_lc_burst(burst);
            EXPECT_TRUE(lc.slot_type_ok && lc.sync_ok && lc.bptc_ok && lc.rs_ok) << f.d->what;
            EXPECT_EQ(lc.colour_code, 5) << f.d->what;
            EXPECT_EQ(lc.data_type, f.kind == 'H' ? 1 : 2);
            EXPECT_EQ(lc.source(), COLOUR_MOTOROLA.src);
            (f.kind == 'H' ? headers : terminators)++;
            if (f.kind == 'H' && !printed) {
                printed = true;
                std::printf("[ decoded  ] header frame %s\n", test::to_hex(f.d->bytes).c_str());
                std::printf("[ decoded  ] slot type: colour code %u, data type %u (Golay(20,8) %s); sync %s; "
                            "BPTC(196,96) %s; RS(12,9) %s; LC FLCO %u, %u -> %u\n",
                            lc.colour_code, lc.data_type, lc.slot_type_ok ? "checks" : "FAILS",
                            lc.sync_ok ? "data sync" : "WRONG", lc.bptc_ok ? "checks" : "FAILS",
                            lc.rs_ok ? "checks" : "FAILS", lc.flco(), lc.source(), lc.destination());
            }
        } else if (f.kind >= 'B' && f.kind <= 'F') {
            const test::EmbReading e = test::read_emb(burst);
            EXPECT_TRUE(e.parity_ok) << f.d->what;
            EXPECT_EQ(e.colour_code, 5) << f.d->what;
            EXPECT_EQ(e.lcss, kLcss[f.kind - 'A']) << f.d->what;
            ++embs;
        }
    }
    EXPECT_EQ(static_cast<int>(got.size()), c.frames()) << "the call whole";
    EXPECT_EQ(headers, 1) << "the repeated header (the first is the sync frame)";
    EXPECT_EQ(terminators, 1);
    EXPECT_EQ(embs, 10) << "bursts B..F of two superframes";
}

TEST_F(ColourCodeFive, TowardTheRepeaterNothingChanges) {
    const ScenarioRecord& r = run();
    const PlayedCall c = call_after(r.master, go_time(r));
    ASSERT_GT(c.sent, 0);
    std::set<uint16_t> heard;
    int embs = 0;
    for (const MotVoicePacket& p : with_source(motorola_voice(r.at_repeater, true), COLOUR_MASTER.src)) {
        if (!c.holds(p.packet)) continue;
        heard.insert(p.packet);
        const std::size_t len = p.d->bytes.size();
        if (p.kind == 10 && (len == 67 || len == 76)) {  // bursts B..F: the EMB byte is the last before the trailer
            EXPECT_EQ(p.d->bytes[len - 11] >> 4, 1) << "the master's own colour code, not the setting";
            ++embs;
        }
    }
    EXPECT_EQ(static_cast<int>(heard.size()), c.frames());
    EXPECT_EQ(embs, 5);
}

}  // namespace
}  // namespace corvane::e2e
