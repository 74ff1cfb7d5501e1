// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the DMR decoders on arbitrary bit arrays: the AMBE+2 FEC
// decoder, the EMB check, the embedded link control block decoder, and
// sequences of fragments through a collector kept across inputs.
//
// Input: one selector byte, then one byte per bit-array entry. Most bytes give
// a 0 or 1 entry (their low bit); bytes from 0xF0 up stand for themselves
// (0xF0 as 2), since a bit array may hold other values and only an exact 1
// counts as a one. Each decoder runs twice, on the entries as given and on
// the same array with every such stray entry made 0: the two must agree.
// Selector 4 checks the FEC itself: a coded frame with up to three errors in
// each of A and B decodes to what was coded, with those counts.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dmr/AMBEplus2_33.hpp"
#include "dmr/ambe_interleave.hpp"
#include "dmr/emb.hpp"
#include "dmr/embedded_lc.hpp"

namespace {

using namespace corvane;

uint8_t entry_of(uint8_t b) {
    if (b < 0xF0) return b & 1;
    return b == 0xF0 ? 2 : b;
}

// n entries from the input (missing ones 0), and the same read by the rule.
template <std::size_t N>
struct Bits {
    std::array<uint8_t, N> raw{};
    std::array<uint8_t, N> rule{};
    Bits(const uint8_t*& data, std::size_t& size) {
        for (std::size_t i = 0; i < N && size > 0; ++i, ++data, --size) {
            raw[i] = entry_of(*data);
            rule[i] = raw[i] == 1 ? 1 : 0;
        }
    }
};

template <std::size_t N>
bool same_by_rule(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if ((a[i] == 1) != (b[i] == 1)) return false;
    return true;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "stray bit-array entries changed the result of %s\n", what);
    std::abort();
}

void ambe(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const uint8_t order = *data++;  // 1 interleaved, anything else plain
    --size;
    Bits<72> in(data, size);
    std::array<uint8_t, 49> out_raw{}, out_rule{};
    uint8_t a_raw = 0, b_raw = 0, a_rule = 0, b_rule = 0;
    decodiere_AMBEplus2_33(in.raw.data(), &a_raw, &b_raw, order, out_raw.data());
    decodiere_AMBEplus2_33(in.rule.data(), &a_rule, &b_rule, order, out_rule.data());
    check(a_raw <= 4 && b_raw <= 3, "decodiere_AMBEplus2_33 (error counts out of range)");
    check(a_raw == a_rule && b_raw == b_rule && same_by_rule(out_raw, out_rule) && same_by_rule(in.raw, in.rule),
          "decodiere_AMBEplus2_33");
}

void emb(const uint8_t* data, std::size_t size) {
    Bits<48> in(data, size);
    std::array<uint8_t, 16> emb_raw{}, emb_rule{};
    const int lcss_raw = EMBdecode(in.raw.data(), emb_raw.data());
    const int lcss_rule = EMBdecode(in.rule.data(), emb_rule.data());
    check(lcss_raw >= -1 && lcss_raw <= 3, "EMBdecode (LCSS out of range)");
    check(lcss_raw == lcss_rule && same_by_rule(emb_raw, emb_rule), "EMBdecode");
}

struct LcOut {
    std::array<uint8_t, 3> ctrl{}, dest{}, src{};
    bool operator==(const LcOut&) const = default;
};

void block(const uint8_t* data, std::size_t size) {
    Bits<128> in(data, size);
    LcOut raw, rule;
    const int r_raw = decode_MultiBlockEmbeddedLC(in.raw.data(), raw.ctrl.data(), raw.dest.data(), raw.src.data());
    const int r_rule = decode_MultiBlockEmbeddedLC(in.rule.data(), rule.ctrl.data(), rule.dest.data(), rule.src.data());
    check(r_raw == r_rule && raw == rule, "decode_MultiBlockEmbeddedLC");
}

// Fragments with their LCSS (the low two bits of a byte before each, or an
// out-of-range LCSS when the byte is 0xFF) into two collectors fed alike.
void fragments(const uint8_t* data, std::size_t size) {
    static EmbeddedLcCollector raw_collector, rule_collector;
    static LcOut raw, rule;
    while (size > 0) {
        const int lcss = *data == 0xFF ? 7 : (*data & 3);
        ++data;
        --size;
        Bits<32> frag(data, size);
        const int r_raw = addData(raw_collector, frag.raw.data(), lcss, raw.ctrl.data(), raw.dest.data(), raw.src.data());
        const int r_rule =
            addData(rule_collector, frag.rule.data(), lcss, rule.ctrl.data(), rule.dest.data(), rule.src.data());
        check(r_raw == r_rule && raw == rule && raw_collector.currentState == rule_collector.currentState, "addData");
        processSingleBlockEmbeddedLC(frag.raw.data());
    }
}

// Input: order byte, seven bytes of vocoder bits, then up to three bytes naming
// A positions (bits 0..22 of its codeword, above the parity bit) and three
// naming B positions to flip.
void ambe_round_trip(const uint8_t* data, std::size_t size) {
    if (size < 8) return;
    const uint8_t order = data[0];
    std::array<uint8_t, 49> in{};
    for (unsigned i = 0; i < 49; ++i) in[i] = (data[1 + i / 8] >> (7 - i % 8)) & 1;
    std::array<uint8_t, 72> frame{};
    codiere_AMBEplus2_33(frame.data(), order, in.data());
    const std::array<uint8_t, 72> coded = frame;
    std::array<bool, 47> flipped{};
    for (std::size_t k = 0; k < 6 && 8 + k < size; ++k)
        flipped[(k < 3 ? 0 : 24) + data[8 + k] % 23] = true;
    unsigned in_a = 0, in_b = 0;
    for (unsigned n = 0; n < flipped.size(); ++n) {
        if (!flipped[n]) continue;
        frame[ambe_frame_position(n)] ^= 1;
        ++(n < 24 ? in_a : in_b);
    }
    std::array<uint8_t, 49> out{};
    uint8_t err_a = 0, err_b = 0;
    decodiere_AMBEplus2_33(frame.data(), &err_a, &err_b, order, out.data());
    if (out == in && frame == coded && err_a == in_a && err_b == in_b) return;
    std::fprintf(stderr, "AMBE+2 FEC: %u+%u errors came back as %u+%u, frame %s, vocoder bits %s\n", in_a, in_b, err_a,
                 err_b, frame == coded ? "restored" : "NOT restored", out == in ? "restored" : "NOT restored");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        std::freopen("/dev/null", "w", stdout);
        init_Golay_23_12();
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    switch (data[0] % 5) {
    case 0: ambe(data + 1, size - 1); break;
    case 1: emb(data + 1, size - 1); break;
    case 2: block(data + 1, size - 1); break;
    case 3: fragments(data + 1, size - 1); break;
    default: ambe_round_trip(data + 1, size - 1); break;
    }
    return 0;
}
