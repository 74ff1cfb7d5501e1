// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Master frames made from the frame templates with the independent encoders
// (AMBE+2 FEC, embedded LC), a fake clock, and a fixture that feeds frames to
// the master voice reader and collects what reaches the repeater.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "bridge/master_reader.hpp"
#include "core/log_time.hpp"
#include "core/byte_order.hpp"
#include "core/sockets.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "dmr/embedded_lc.hpp"
#include "master/voice_frame.hpp"
#include "motorola/signing.hpp"
#include "motorola/voice_packet.hpp"
#include "support/udp.hpp"

namespace corvane::test {

inline const uint8_t kKey[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
inline constexpr std::array<uint8_t, 4> kBridge = {0x00, 0x27, 0xFA, 0xC3};

using Bytes = std::vector<uint8_t>;
using Vocoder49 = std::array<uint8_t, 49>;
using Vocoders = std::array<Vocoder49, 3>;

struct CallIds {
    uint32_t source = 2620001;
    uint32_t destination = 262;
    uint8_t call_type = CALL_TYPE_GROUP;
};

// ---- fake clock ------------------------------------------------------------

struct FakeClock {
    static inline int64_t mono = 0;
    static inline std::time_t wall = 0;
    static inline std::vector<int64_t> sleeps;

    static int64_t monotonic() { return mono; }
    static std::time_t wall_time() { return wall; }
    static void sleep(int64_t us) {
        sleeps.push_back(us);
        mono += us;
    }
    static MasterReaderClock clock() { return {monotonic, wall_time, sleep}; }
    static void reset(int64_t m, std::time_t w) {
        mono = m;
        wall = w;
        sleeps.clear();
    }
};

// ---- master frames ---------------------------------------------------------

inline Vocoder49 vocoder_bits(unsigned seed) {
    std::mt19937 gen(seed);
    Vocoder49 v{};
    for (auto& b : v) b = static_cast<uint8_t>(gen() & 1u);
    return v;
}
inline Vocoders vocoders(unsigned seed) {
    return {vocoder_bits(3 * seed), vocoder_bits(3 * seed + 1), vocoder_bits(3 * seed + 2)};
}

inline VoiceFrame with_ids(VoiceFrame f, const CallIds& ids, uint16_t packet_number) {
    set_frame_packet_number(f, packet_number);
    set_frame_source_id(f, ids.source);
    set_frame_destination_id(f, ids.destination);
    set_frame_call_type(f, ids.call_type);
    return f;
}

// The call's full LC as the master names it (FLCO 3 for a private call).
inline FullLc call_lc(const CallIds& ids) {
    return make_voice_lc(ids.call_type == CALL_TYPE_PRIVATE ? FLCO_UNIT_TO_UNIT_VOICE : FLCO_GROUP_VOICE,
                         ids.destination, ids.source);
}

inline VoiceFrame master_header(const CallIds& ids, uint16_t packet_number) {
    VoiceFrame f = with_ids(start_hyt, ids, packet_number);
    set_frame_lc_burst(f, call_lc(ids), DATA_TYPE_VOICE_LC_HEADER);
    return f;
}
inline VoiceFrame master_terminator(const CallIds& ids, uint16_t packet_number) {
    VoiceFrame f = with_ids(ende_hyt, ids, packet_number);
    set_frame_lc_burst(f, call_lc(ids), DATA_TYPE_TERMINATOR_LC);
    return f;
}

// The 128 transmitted bits of the call's embedded LC.
inline std::array<uint8_t, 128> embedded_lc(const CallIds& ids) {
    const FullLc lc = call_lc(ids);
    std::array<uint8_t, 128> out{};
    encode_MultiBlockEmbeddedLC(lc.data(), lc.data() + LC_DESTINATION, lc.data() + LC_SOURCE, out.data());
    return out;
}

inline std::array<uint8_t, 32> lc_fragment(const CallIds& ids, int fragment) {
    const auto lc = embedded_lc(ids);
    std::array<uint8_t, 32> f{};
    for (int i = 0; i < 32; ++i) f[i] = lc[32 * fragment + i];
    return f;
}

// Burst frame k (0..5 for A..F): the vocoder frames FEC-encoded, and in B..E
// fragment k-1 of the embedded LC of lc_ids (default: the call's) beside the
// template's EMB.
inline VoiceFrame master_burst(int k, const CallIds& ids, uint16_t packet_number, const Vocoders& v,
                               const CallIds* lc_ids = nullptr) {
    VoiceFrame f = with_ids(*voice_burst_templates[k], ids, packet_number);
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(f, bits);
    for (unsigned n = 0; n < 3; ++n) {
        std::array<uint8_t, 72> fec{};
        codiere_AMBEplus2_33(fec.data(), AMBE_ORDER_PLAIN, v[n].data());
        put_vocoder_fec_frame(bits, n, fec);
    }
    if (k >= 1 && k <= 4) put_embedded_bits(bits, lc_fragment(lc_ids ? *lc_ids : ids, k - 1));
    burst_bits_to_payload(bits, f);
    return f;
}

// Burst frame k (1..4 for B..E) whose embedded LC fragment is that of `lc`
// (a talker alias LC, say) in place of the call's.
inline VoiceFrame master_burst_with_lc(int k, const CallIds& ids, uint16_t packet_number, const Vocoders& v,
                                       const FullLc& lc) {
    VoiceFrame f = master_burst(k, ids, packet_number, v);
    std::array<uint8_t, 128> block{};
    encode_MultiBlockEmbeddedLC(lc.data(), lc.data() + LC_DESTINATION, lc.data() + LC_SOURCE, block.data());
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(f, bits);
    std::array<uint8_t, 32> fragment{};
    std::copy_n(block.begin() + 32 * (k - 1), 32, fragment.begin());
    put_embedded_bits(bits, fragment);
    burst_bits_to_payload(bits, f);
    return f;
}

// Flips burst bits of a frame's payload.
inline void flip_burst_bits(VoiceFrame& f, std::initializer_list<unsigned> burst_bits) {
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(f, bits);
    for (unsigned b : burst_bits) bits[b] ^= 1u;
    burst_bits_to_payload(bits, f);
}

// Flips positions (0..71) of FEC frame n (0..2) of a burst frame.
inline void flip_fec_positions(VoiceFrame& f, unsigned n, const std::vector<unsigned>& positions) {
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(f, bits);
    std::array<uint8_t, 72> fec{};
    get_vocoder_fec_frame(bits, n, fec);
    for (unsigned p : positions) fec[p] ^= 1u;
    put_vocoder_fec_frame(bits, n, fec);
    burst_bits_to_payload(bits, f);
}

// ---- Motorola packets as received ------------------------------------------

// W bytes at `at`; a packet too short for them throws rather than reads past its end.
template <std::size_t W>
uint32_t be_at(const Bytes& p, std::size_t at) {
    (void)p.at(at + W - 1);
    return get_be<W>(p.data() + at);
}
inline uint32_t pkt_source(const Bytes& p) { return be_at<3>(p, MOT_SOURCE_ID); }
inline uint32_t pkt_destination(const Bytes& p) { return be_at<3>(p, MOT_DESTINATION_ID); }
inline uint16_t pkt_number(const Bytes& p) { return static_cast<uint16_t>(be_at<2>(p, MOT_PACKET_NUMBER)); }
inline uint32_t pkt_timestamp(const Bytes& p) { return be_at<4>(p, MOT_TIMESTAMP); }
inline Bytes pkt_call_control(const Bytes& p) {
    return Bytes(p.begin() + MOT_CALL_CONTROL, p.begin() + MOT_CALL_CONTROL + 4);
}
inline bool pkt_bit(const Bytes& p, std::size_t n) { return (p.at(n / 8) >> (7 - n % 8)) & 1u; }

// Vocoder slot k of a burst packet, 50 entries.
inline std::array<uint8_t, 50> pkt_slot(const Bytes& p, unsigned k) {
    std::array<uint8_t, 50> s{};
    for (unsigned i = 0; i < 50; ++i) s[i] = pkt_bit(p, MOT_VOCODER_FIRST_BIT + 50 * k + i);
    return s;
}
inline std::array<uint8_t, 32> pkt_embedded(const Bytes& p) {
    std::array<uint8_t, 32> e{};
    for (unsigned i = 0; i < 32; ++i) e[i] = pkt_bit(p, MOT_EMBEDDED * 8 + i);
    return e;
}
inline bool pkt_signed(const Bytes& p) { return verify_packet(p.data(), p.size(), kKey); }

inline void expect_vocoder(const Bytes& p, unsigned k, const Vocoder49& want) {
    const auto s = pkt_slot(p, k);
    for (unsigned i = 0; i < 49; ++i) EXPECT_EQ(s[i], want[i]) << "slot " << k << " bit " << i;
    EXPECT_EQ(s[49], 0) << "bad-frame bit of slot " << k;
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

inline std::string stamp_of(std::time_t t) {
    LogTime s{};
    log_time(s, t);
    return s;
}

// ---- fixture ---------------------------------------------------------------

// Sends everything the reader has queued, each packet when due: the clock's
// sleep stands for the thread's wait in poll().
inline void flush_master_reader(MasterReaderState& state, const MasterReaderContext& ctx) {
    for (int64_t due = master_reader_next_due(state, ctx); due != NOTHING_DUE; due = master_reader_next_due(state, ctx)) {
        const int64_t now = ctx.clock.monotonic_us();
        if (due > now) ctx.clock.sleep_us(due - now);
        master_reader_send_due(state, ctx);
    }
}

class MasterReaderFixture : public testing::Test {
protected:
    static constexpr int64_t kStart = 5'000'000;
    static constexpr std::time_t kWall = 1'700'000'000;

    UdpSocket motorola;  // the daemon's Corvane_sock
    UdpSocket repeater;  // fromUser2
    SharedAddress from;
    LinkState link;
    MasterReaderState state;
    MasterReaderContext ctx;
    sockaddr_in master_addr = make_address("127.0.0.1", MASTER_AUDIO_PORT);

    void SetUp() override {
        init_Golay_23_12();
        FakeClock::reset(kStart, kWall);
        from.store(repeater.addr());
        ctx.master_ip = master_addr.sin_addr.s_addr;
        ctx.link = &link;
        ctx.motorola_sock = motorola.fd();
        ctx.from = &from;
        ctx.bridge_id = kBridge;
        ctx.key = kKey;
        ctx.clock = FakeClock::clock();
        master_reader_start(state, ctx);
    }

    // Hands the first n bytes (72 or more: the frame, then 0xFF) to the reader,
    // then sends what it queued, waiting on the fake clock until each is due.
    void feed(const VoiceFrame& f, int n = 72, const sockaddr_in* sender = nullptr) {
        state.v2m_Buffer.fill(0xFF);
        for (int i = 0; i < n && i < 72; ++i) state.v2m_Buffer[i] = f[i];
        master_reader_handle(state, ctx, sender ? *sender : master_addr, n);
        flush();
    }
    void flush() { flush_master_reader(state, ctx); }
    // As fed by a master that sends every 60 ms.
    void feed_paced(const VoiceFrame& f) {
        FakeClock::mono += 60000;
        feed(f);
    }

    std::vector<Bytes> sent() { return repeater.drain(20); }
    // A fresh reader, started a second before `at`; the clock stands at `at`.
    void restart_at(int64_t at) {
        state = MasterReaderState{};
        FakeClock::reset(at - 1'000'000, kWall);
        master_reader_start(state, ctx);
        FakeClock::mono = at;
    }
};

}  // namespace corvane::test
