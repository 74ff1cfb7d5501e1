// SPDX-License-Identifier: GPL-2.0-or-later
// Seed corpora for the fuzz targets, built from the daemon's own templates and
// encoders: a Motorola call (first and repeated header, bursts A..F, the
// terminator), a private call, a call in the shape current repeater firmware
// gives one with a talker alias, a position report and every control packet for
// the signed link-reader target; the master frames the Motorola-to-master
// converter makes of that call for the master-reader target; valid codewords,
// EMB fields and link control blocks for the decoder target.
// Usage: gen_fuzz_seeds <directory>; writes <directory>/<target>/<name>.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "../fuzz/fuzz_records.hpp"
#include "bridge/motorola_to_master.hpp"
#include "bridge/position_report.hpp"
#include "core/byte_order.hpp"
#include "core/link_state.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "dmr/embedded_lc.hpp"
#include "dmr/rs129.hpp"
#include "master/voice_frame.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/voice_packet.hpp"

namespace {

using namespace corvane;
// A seed or a datagram, in a fixed buffer (g++ 12 at -O3 takes a growing
// std::vector for an overflow).
class Bytes {
public:
    Bytes() = default;
    // The length is capped at the 2048 bytes of the buffer; the bytes are zero because buf_ starts
    // cleared.
    explicit Bytes(std::size_t len) : n_(std::min(len, buf_.size())) {}
    Bytes(std::initializer_list<uint8_t> bytes) { append(std::span<const uint8_t>(bytes.begin(), bytes.size())); }
    Bytes(const uint8_t* first, const uint8_t* last) { append(std::span<const uint8_t>(first, last)); }
    void push_back(uint8_t x) {
        // Once 2048 bytes are held, more are dropped without a sign. append and the constructors
        // built on it go through here, so they truncate instead of overflowing.
        if (n_ < buf_.size()) buf_[n_++] = x;
    }
    void append(std::span<const uint8_t> bytes) {
        for (uint8_t x : bytes) push_back(x);
    }
    void resize(std::size_t len) {
        // Shrinking leaves the old bytes in the buffer, so growing again has to clear from the
        // current size up, or they would come back.
        for (std::size_t i = n_; i < len && i < buf_.size(); ++i) buf_[i] = 0;
        n_ = std::min(len, buf_.size());
    }
    // Checks nothing against the size and doesn't grow it: a byte written past size() is not part
    // of the seed.
    uint8_t& operator[](std::size_t i) { return buf_[i]; }
    const uint8_t* data() const { return buf_.data(); }
    uint8_t* data() { return buf_.data(); }
    std::size_t size() const { return n_; }
    // Lets a Bytes be passed wherever a span is taken, as add_record and the converter do. The
    // span points into this object and must not outlive it.
    operator std::span<const uint8_t>() const { return {buf_.data(), n_}; }

private:
    std::array<uint8_t, 2048> buf_{};
    std::size_t n_ = 0;
};

constexpr uint32_t kPeer = 2620099;
constexpr uint32_t kSource = 2620123;
constexpr uint32_t kGroup = 9;

using namespace fuzz::link_control;
constexpr uint8_t kStep60ms = fuzz::master_control::with_step(4);
constexpr uint8_t kStepTimeout = fuzz::master_control::with_step(7);  // 3.1 s: ends a call

struct Seeds {
    std::string dir;
    int written = 0;
    // Writes one seed as <dir>/<target>/<name>, replacing a file of that name. The result of mkdir
    // is ignored since the directory is usually there from the seed before; a directory that
    // really can't be made shows up as the failed fopen, which is printed and not counted in
    // `written`.
    void write(const std::string& target, const std::string& name, const Bytes& b) {
        const std::string d = dir + "/" + target;
        mkdir(d.c_str(), 0755);
        const std::string path = d + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return;
        }
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        ++written;
    }
};

// One record is a control byte, a length byte and the body; a seed is a row of such records. The
// length has a single byte, so a body may be 255 bytes at most.
void add_record(Bytes& out, uint8_t control, std::span<const uint8_t> body) {
    out.push_back(control);
    out.push_back(static_cast<uint8_t>(body.size()));
    out.append(body);
}

// ---- Motorola link ---------------------------------------------------------

Bytes control_body(uint8_t opcode, std::initializer_list<uint8_t> rest) {
    // Five bytes come first, the opcode and then the peer ID in big-endian order; `rest` follows
    // from offset 5. The signing trailer is not part of a body.
    Bytes b(5);
    b[0] = opcode;
    put_be<4>(b.data() + 1, kPeer);
    for (uint8_t x : rest) b.push_back(x);
    return b;
}

Bytes peer_list(int entries) {
    // The last byte here is the length of the list in bytes, 11 for each entry: two entries give
    // 22. It fits one byte up to 23 entries (253).
    Bytes b = control_body(OP_PEER_LIST_REPLY, {0x00, static_cast<uint8_t>(11 * entries)});
    for (int k = 0; k < entries; ++k) {
        // Entries differ only in the byte made from k + 1 and the one made from 20 + k, so no two
        // in a list are the same.
        const uint8_t e[11] = {0, 0x27, 0xFA, static_cast<uint8_t>(k + 1), 192, 0, 2, static_cast<uint8_t>(20 + k), 0xC3, 0x50, 0};
        for (uint8_t x : e) b.push_back(x);
    }
    return b;
}

template <std::size_t N>
Bytes voice_body(std::array<uint8_t, N> p, std::size_t body, bool private_call, uint16_t number) {
    // The template came in by value, so these changes stay in this packet. A group call keeps the
    // opcode the template has.
    if (private_call) p[MOT_OPCODE] = OP_PRIVATE_VOICE;
    set_mot_peer_id(p, kPeer);
    set_mot_source_id(p, kSource);
    set_mot_destination_id(p, private_call ? 2620456 : kGroup);
    set_mot_packet_number(p, number);
    // The timestamp goes up by 480 for each packet number, in step with it: packet 100 gets
    // 1000048000.
    set_mot_timestamp(p, 1000000000u + 480u * number);
    // Only the first `body` bytes of the template are kept, which leaves the trailer out;
    // master_frames adds room for it again.
    return Bytes(p.data(), p.data() + body);
}

template <std::size_t N>
Bytes burst_body(std::array<uint8_t, N> p, std::size_t body, bool private_call, uint16_t number) {
    // Three vocoder frames of a varying, valid-looking pattern, bad-frame bits clear.
    for (unsigned k = 0; k < 3; ++k) {
        std::array<uint8_t, 50> slot{};
        // The pattern depends on packet number, frame and bit, so frames differ but each run gives
        // the same seeds. For packet 102, frame 0, bit 6: (714 + 0 + 36) >> 2 = 187, which is odd,
        // so the bit is 1. The loop stops at 49, and entry 49 of the slot stays 0.
        for (unsigned i = 0; i < 49; ++i) slot[i] = static_cast<uint8_t>(((number * 7 + k * 13 + i * i) >> 2) & 1);
        set_mot_vocoder_slot(p, k, slot);
    }
    return voice_body(p, body, private_call, number);
}

// Header (first, then repeated), superframes of A..F, terminator.
std::vector<Bytes> motorola_call(bool private_call, uint16_t first, int superframes) {
    std::vector<Bytes> call;
    // One counter numbers the whole call without gaps. With first = 100 and two superframes the
    // headers are 100 and 101, the bursts 102 to 113 and the terminator 114.
    uint16_t n = first;
    auto header = Voice_zovu66;
    header[MOT_PHASE] = MOT_PHASE_FIRST_HEADER;
    call.push_back(voice_body(header, VOICE_HEADER_BODY, private_call, n++));
    // The second header is the same template with another phase byte and the next number.
    header[MOT_PHASE] = MOT_PHASE_REPEAT;
    call.push_back(voice_body(header, VOICE_HEADER_BODY, private_call, n++));
    for (int s = 0; s < superframes; ++s) {
        call.push_back(burst_body(Voice_zovu_A, VOICE_BURST_A_BODY, private_call, n++));
        call.push_back(burst_body(Voice_zovu_B, VOICE_BURST_BODY, private_call, n++));
        call.push_back(burst_body(Voice_zovu_C, VOICE_BURST_BODY, private_call, n++));
        call.push_back(burst_body(Voice_zovu_D, VOICE_BURST_BODY, private_call, n++));
        call.push_back(burst_body(Voice_zovu_E, VOICE_BURST_E_BODY, private_call, n++));
        call.push_back(burst_body(Voice_zovu_F, VOICE_BURST_BODY, private_call, n++));
    }
    call.push_back(voice_body(Voice_zovu64, VOICE_TERMINATOR_BODY, private_call, n++));
    return call;
}

// Talker alias LCs, hand-built: ISO-8859-1 "DL1ABC Anna" (header and block
// 1), and a header announcing 31 characters of UTF-8 whose bytes are not.
constexpr std::array<FullLc, 3> kAliasLcs = {{
    {0x04, 0x00, 0x56, 'D', 'L', '1', 'A', 'B', 'C'},
    {0x05, 0x00, ' ', 'A', 'n', 'n', 'a', 0, 0},
    {0x04, 0x00, 0xBE, 0xFF, 0xC0, 0xAF, 0xED, 0xA0, 0xF4},
}};

// As current repeater firmware sends a call with a talker alias: a header
// whose ID block holds the call's LC, a new stream (byte 5) each superframe,
// and in every other one the alias LC in burst E with alias bytes in 6..11.
std::vector<Bytes> firmware_call(uint16_t first, int superframes) {
    std::vector<Bytes> call = motorola_call(false, first, superframes);
    auto header = Voice_zovu66;
    header[MOT_PHASE] = MOT_PHASE_FIRST_HEADER;
    set_mot_id_block(header, make_voice_lc(FLCO_GROUP_VOICE, kGroup, kSource), RS129_MASK_VOICE_LC_HEADER);
    Bytes h = voice_body(header, VOICE_HEADER_BODY, false, first);
    call[0] = h;
    for (std::size_t i = 2; i + 1 < call.size(); ++i) {
        const int superframe = static_cast<int>(i - 2) / 6;
        call[i][MOT_CALL_SEQUENCE] = static_cast<uint8_t>(1 + superframe);
        if (superframe % 2 == 0) continue;
        const FullLc& lc = kAliasLcs[static_cast<std::size_t>(superframe / 2) % kAliasLcs.size()];
        put_be<3>(call[i].data() + MOT_SOURCE_ID, lc_source_id(lc));
        put_be<3>(call[i].data() + MOT_DESTINATION_ID, lc_destination_id(lc));
        if ((i - 2) % 6 == 4) std::copy(lc.begin(), lc.end(), call[i].data() + MOT_E_LC);
    }
    return call;
}

// A data transmission: header, the first block (counted only), then the text.
std::vector<Bytes> position_report_packets(int full_stop) {
    std::array<uint8_t, 48> text{};
    // Places the latitude, longitude and "012," don't cover stay as the character '0', not as zero
    // bytes.
    std::memset(text.data(), '0', text.size());
    const char* lat = "N4807.1234";  // its full stop lands on full_stop
    const char* lon = "E01131.234";  // and the longitude's 11 places later
    // The full stop is at index 5 of the latitude, so the copy starts 5 places before it. All
    // three copies fit the 48 bytes only for full_stop from 5 to 28: with 17 they fill 12 to 21,
    // 22 to 31 and 33 to 36.
    std::memcpy(text.data() + full_stop - 5, lat, 10);
    std::memcpy(text.data() + full_stop + 5, lon, 10);
    std::memcpy(text.data() + full_stop + 16, "012,", 4);
    std::vector<Bytes> out;
    // Builds one packet of the transmission and adds it to `out`. With a null block the text area
    // stays zero, as Bytes(len) left it.
    auto packet = [&](uint8_t kind, const uint8_t* block) {
        Bytes b(DATA_TEXT + POSITION_BLOCK_LEN);
        b[0] = OP_DATA;
        put_be<4>(b.data() + 1, kPeer);
        put_be<3>(b.data() + 6, kSource);
        put_be<3>(b.data() + 9, 5057);
        b[MOT_SLOT] = MOT_SLOT_TS2;
        b[MOT_PACKET_KIND] = kind;
        if (block != nullptr) std::memcpy(b.data() + DATA_TEXT, block, POSITION_BLOCK_LEN);
        out.push_back(b);
    };
    packet(DATA_KIND_HEADER, nullptr);
    const uint8_t first[POSITION_BLOCK_LEN] = {};
    packet(DATA_KIND_BLOCK, first);
    // Each pass copies a full block, so POSITION_BLOCK_LEN has to divide the 48 bytes of text, or
    // the last copy would read past its end.
    for (std::size_t at = 0; at < text.size(); at += POSITION_BLOCK_LEN) packet(DATA_KIND_BLOCK, text.data() + at);
    return out;
}

// Puts the packets in one seed in their order, all under the same control byte. A seed that needs
// different control bytes is put together from several calls or with add_record.
Bytes records(const std::vector<Bytes>& packets, uint8_t control) {
    Bytes out;
    for (const Bytes& p : packets) add_record(out, control, p);
    return out;
}

void link_reader_seeds(Seeds& s) {
    const std::string t = "fuzz_link_reader_signed";
    // A registration reply is 26 bytes with its trailer.
    const Bytes registration = control_body(0x91, {0x6A, 0, 0, 0x80, 0x5C, 0x04, 0x03, 0x04, 0, 0, 1});
    const Bytes keepalive = control_body(OP_KEEP_ALIVE_REPLY, {0x6A, 0, 0, 0x80, 0x5C, 0x04, 0x03, 0x04, 0});
    s.write(t, "registration", records({registration, peer_list(2), keepalive}, kFromRepeater | kKeepAliveStep));
    s.write(t, "peer_list_1", records({peer_list(1)}, kFromRepeater));
    s.write(t, "peer_list_3", records({peer_list(3)}, kFromRepeater));
    s.write(t, "peer_requests",
            records({control_body(OP_PEER_LOGIN_REQUEST, {4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                     control_body(OP_PEER_KEEP_ALIVE_REQUEST, {0x62, 0, 0, 0xE0, 0x1C, 0, 0, 0, 0, 0, 0, 0}),
                     control_body(OP_KEEP_ALIVE_REQUEST, {0x6A, 0, 0, 0x80, 0x5C, 0x04, 0x03, 0x04, 0, 0, 0, 0})},
                    0));
    s.write(t, "group_call", records(motorola_call(false, 100, 2), kFromRepeater));
    s.write(t, "private_call", records(motorola_call(true, 7, 1), kFromRepeater));
    s.write(t, "talker_alias_call", records(firmware_call(200, 6), kFromRepeater));
    s.write(t, "position_17", records(position_report_packets(17), kFromRepeater | kLoggedIn));
    s.write(t, "position_19", records(position_report_packets(19), kFromRepeater | kLoggedIn));
    s.write(t, "position_25", records(position_report_packets(25), kFromRepeater));
}

// ---- master link -----------------------------------------------------------

// What the converter sends the master for a Motorola call: real master frames.
std::vector<Bytes> master_frames(const std::vector<Bytes>& motorola) {
    // The converter keeps state from packet to packet, so each call gets a new one and its packets
    // go in sending order.
    MotorolaToMaster conv;
    std::vector<Bytes> frames;
    for (Bytes p : motorola) {
        p.resize(p.size() + TRAILER_LEN);  // the converter sees whole datagrams
        // Packets the converter doesn't answer with `send` give no frame, so there can be fewer
        // frames than packets. The frame is copied out at once because sendhyt belongs to the
        // converter and is used again for the next.
        if (motorola_to_master(conv, p, 0) == VoiceStep::send)
            frames.emplace_back(conv.sendhyt.data(), conv.sendhyt.data() + conv.sendhyt.size());
    }
    return frames;
}

void master_reader_seeds(Seeds& s, std::vector<Bytes>& group_frames) {
    const std::string t = "fuzz_master_reader";
    const Bytes answer = {MASTER_LOGIN};
    group_frames = master_frames(motorola_call(false, 100, 2));
    Bytes call = records({answer}, 0);
    const Bytes frames = records(group_frames, kStep60ms);
    call.append(frames);
    s.write(t, "group_call", call);
    s.write(t, "private_call", records(master_frames(motorola_call(true, 7, 1)), kStep60ms));
    // The converter passes the alias LCs on in the embedded LC of the superframes after them.
    s.write(t, "talker_alias_call", records(master_frames(firmware_call(200, 7)), kStep60ms));
    // A call that stops without its terminator, then ends by timeout.
    std::vector<Bytes> cut = master_frames(motorola_call(false, 300, 1));
    cut.pop_back();
    Bytes timed_out = records(cut, kStep60ms);
    add_record(timed_out, kStepTimeout, answer);
    s.write(t, "timeout", timed_out);
    // A 73-byte frame, and frames on timeslot 1.
    Bytes longer = group_frames[1];
    longer.push_back(0);
    std::vector<Bytes> slot1 = master_frames(motorola_call(false, 500, 1));
    for (Bytes& f : slot1) f[FRAME_SLOT] = 0x11;
    Bytes odd = records({longer}, kStep60ms);
    const Bytes s1 = records(slot1, kStep60ms);
    odd.append(s1);
    s.write(t, "slot1_and_73", odd);
}

// ---- DMR decoders ----------------------------------------------------------

Bytes entries(uint8_t selector, std::span<const uint8_t> bits) {
    // The first byte tells the kinds of decoder seed apart: 0 a vocoder codeword, 1 an EMB field,
    // 2 a link control block, 3 its fragments, 4 a round trip. The bits after it take a byte each.
    Bytes b{selector};
    b.append(bits);
    return b;
}

void decoder_seeds(Seeds& s, const std::vector<Bytes>& group_frames) {
    const std::string t = "fuzz_dmr_decoders";
    for (uint8_t order : {AMBE_ORDER_INTERLEAVED, AMBE_ORDER_PLAIN}) {
        std::array<uint8_t, 49> in{};
        // Sets one bit in three; which ones depends on the order, so the two orders don't code the
        // same frame.
        for (unsigned i = 0; i < 49; ++i) in[i] = static_cast<uint8_t>((i * 5 + order) % 3 == 0);
        std::array<uint8_t, 72> fec{};
        codiere_AMBEplus2_33(fec.data(), order, in.data());
        for (int flips = 0; flips <= 4; flips += 2) {
            std::array<uint8_t, 72> f = fec;
            // Flips bits 3, 20, 37 and 54 in turn, so two flips hit 3 and 20. They are 17 apart,
            // distinct and below 72.
            for (int k = 0; k < flips; ++k) f[static_cast<std::size_t>(k * 17 + 3)] ^= 1;
            Bytes b = {0, order};
            b.append(f);
            s.write(t, "ambe_" + std::to_string(order) + "_" + std::to_string(flips), b);
        }
    }
    // Coded frames with errors the FEC must repair: none, then three in A and three in B.
    s.write(t, "ambe_round_trip_0", {4, AMBE_ORDER_PLAIN, 0xA5, 0x5A, 0x3C, 0xC3, 0x0F, 0xF0, 0x80});
    // Laid out like the seed above, with six more bytes for the errors; the one above ends before
    // them and so has none.
    s.write(t, "ambe_round_trip_6", {4, AMBE_ORDER_INTERLEAVED, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x80, 0, 7, 22, 1, 11, 21});
    // The EMB fields of bursts B..F as the master reader sees them.
    for (std::size_t i = 0; i < group_frames.size(); ++i) {
        VoiceFrame f{};
        // Copies a whole VoiceFrame, so each entry of group_frames must be at least that long.
        std::memcpy(f.data(), group_frames[i].data(), f.size());
        const int k = burst_index_of(frame_burst_type(f));
        // Values below 2 are frames without an EMB field to take; 2 to 6 are bursts B to F.
        if (k < 2) continue;
        std::array<uint8_t, 264> burst{};
        payload_to_burst_bits(f, burst);
        std::array<uint8_t, 48> field{};
        get_middle_field(burst, field);
        // The call has two superframes, so each k comes round twice and the later field replaces
        // the earlier file.
        s.write(t, "emb_" + std::to_string(k), entries(1, field));
    }
    // The same IDs as the calls above: group 9, and 0x27FADB, which is 2620123.
    const uint8_t ctrl[3] = {0, 0, 0}, dest[3] = {0, 0, 9}, src[3] = {0x27, 0xFA, 0xDB};
    std::array<uint8_t, 128> lc{};
    encode_MultiBlockEmbeddedLC(ctrl, dest, src, lc.data());
    s.write(t, "lc_block", entries(2, lc));
    Bytes frags = {3};
    // The LCSS values that go with the four fragments: 1 starts a link control, 3 continues it and
    // 2 ends it.
    const uint8_t lcss[4] = {1, 3, 3, 2};
    for (int k = 0; k < 4; ++k) {
        frags.push_back(lcss[k]);
        // Each fragment is 32 bits of the block: k = 2 takes bits 64 to 95, and the four together
        // cover all 128.
        frags.append(std::span<const uint8_t>(lc).subspan(32 * static_cast<std::size_t>(k), 32));
    }
    s.write(t, "lc_fragments", frags);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    Seeds s{argv[1]};
    // Makes only the last directory of the path, so its parent must exist. One that is already
    // there is used as it is.
    mkdir(s.dir.c_str(), 0755);
    // The converter logs its calls; seeds are what counts, so a failed redirect only leaves them on stdout.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("freopen /dev/null");
    // Has to come before the seed functions, which code vocoder frames with the Golay code.
    init_Golay_23_12();
    link_reader_seeds(s);
    std::vector<Bytes> group_frames;
    // Fills group_frames, so it must run before decoder_seeds, which would otherwise write no EMB
    // seeds.
    master_reader_seeds(s, group_frames);
    decoder_seeds(s, group_frames);
    // Goes to stderr because stdout now leads to /dev/null.
    std::fprintf(stderr, "gen_fuzz_seeds: %d seed files in %s\n", s.written, s.dir.c_str());
    return s.written > 0 ? 0 : 1;
}
