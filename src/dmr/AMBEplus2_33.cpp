// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/AMBEplus2_33.hpp"

#include "dmr/ambe_interleave.hpp"
#include "dmr/ambe_pn_mask.hpp"
#include "dmr/bit_array.hpp"
#include "dmr/bit_array_word.hpp"
#include "dmr/golay24.hpp"

namespace corvane {
namespace {

// Error pattern of weight 0..3 for each syndrome; zero until init_Golay_23_12 runs.
std::array<uint32_t, 2048> Fehlermuster_Golay_23_12{};

uint16_t syndrome_of(uint32_t word) {
    uint16_t s;
    Syndromberechnung(word, &s);
    return s;
}

// Weight of a table pattern (at most three bits), without a popcount instruction.
constexpr uint8_t pattern_weight(uint32_t p) {
    // Each `p & (p - 1)` clears the lowest set bit: 1011 becomes 1010, then 1000, and three
    // nonzero values give weight 3. Zero stays zero throughout.
    const uint32_t p1 = p & (p - 1);
    const uint32_t p2 = p1 & (p1 - 1);
    return static_cast<uint8_t>((p != 0) + (p1 != 0) + (p2 != 0));
}

// The 49 entries as one value, index 0 at bit 48 and the plain-order layout
// A << 37 | B << 25 | C.
uint64_t read_vocoder_frame(const uint8_t* in49, uint8_t order) {
    uint64_t v = 0;
    if (order == AMBE_ORDER_INTERLEAVED) {
        for (unsigned q = 0; q < 49; ++q)
            v |= static_cast<uint64_t>(bit_is_one(in49[AMBE_INTERLEAVED_INDEX[q]])) << (48 - q);
        return v;
    }
    // Six groups of eight entries land at shifts 41, 33, 25, 17, 9 and 1; the 49th entry fills bit
    // 0.
    for (unsigned g = 0; g < 6; ++g)
        v |= static_cast<uint64_t>(bit_array_pack8(bit_array_load8(in49 + 8 * g))) << (41 - 8 * g);
    return v | bit_is_one(in49[48]);
}

void write_vocoder_frame(uint8_t* out49, uint8_t order, uint64_t v) {
    if (order == AMBE_ORDER_INTERLEAVED) {
        for (unsigned q = 0; q < 49; ++q)
            out49[AMBE_INTERLEAVED_INDEX[q]] = static_cast<uint8_t>((v >> (48 - q)) & 1);
        return;
    }
    for (unsigned g = 0; g < 6; ++g) {
        const auto bits = static_cast<uint32_t>(v >> (41 - 8 * g));
        bit_array_store8(out49 + 8 * g, bit_array_spread8(bits));
    }
    out49[48] = static_cast<uint8_t>(v & 1);
}

uint32_t frame_group(const std::array<uint64_t, 2>& f, unsigned g) {
    // Group 8 comes from the second word, since the shift 56 - 8 * g would wrap below zero for it.
    return static_cast<uint32_t>(g < 8 ? f[0] >> (56 - 8 * g) : f[1]) & 0xFF;
}

}  // namespace

// The Golay(23,12) code is perfect: 1 + 23 + 253 + 1771 patterns of weight 0 to 3 make exactly
// 2048, so each syndrome gets one pattern and no entry is overwritten by a different one. The
// order of the loops therefore does not matter.
void init_Golay_23_12() {
    auto& table = Fehlermuster_Golay_23_12;
    table[0] = 0;
    for (unsigned i = 0; i < 23; ++i) table[syndrome_of(1u << i)] = 1u << i;
    for (unsigned i = 0; i < 23; ++i)
        for (unsigned j = i + 1; j < 23; ++j) {
            const uint32_t p = (1u << i) | (1u << j);
            table[syndrome_of(p)] = p;
        }
    for (unsigned i = 0; i < 23; ++i)
        for (unsigned j = i + 1; j < 23; ++j)
            for (unsigned k = j + 1; k < 23; ++k) {
                const uint32_t p = (1u << i) | (1u << j) | (1u << k);
                table[syndrome_of(p)] = p;
            }
}

void Syndromberechnung(uint32_t word, uint16_t* syndrome) {
    *syndrome = static_cast<uint16_t>(golay23_syndrome(word & 0x7FFFFF));
}

const std::array<uint32_t, 2048>& golay23_error_pattern_table() { return Fehlermuster_Golay_23_12; }

void codiere_AMBEplus2_33(uint8_t* out72, uint8_t order, const uint8_t* in49) {
    const uint64_t v = read_vocoder_frame(in49, order);
    const uint32_t a = static_cast<uint32_t>(v >> 37);
    const uint32_t b = static_cast<uint32_t>(v >> 25) & 0xFFF;
    const uint32_t c = static_cast<uint32_t>(v) & 0x1FFFFFF;
    // B drops the parity bit of its 24-bit codeword and is whitened with a mask from A. A itself
    // goes out unmasked, because the decoder needs it to rebuild that mask.
    const uint32_t b23 = (golay24_codeword(b) >> 1) ^ ambe_pn_mask(a);
    const auto frame = ambe_interleave(ambe_rows(golay24_codeword(a), b23, c));
    for (unsigned g = 0; g < 9; ++g)
        bit_array_store8(out72 + 8 * g, bit_array_spread8(frame_group(frame, g)));
}

void decodiere_AMBEplus2_33(uint8_t* frame72, uint8_t* errA, uint8_t* errB, uint8_t order,
                            uint8_t* out49) {
    // The raw entries are kept beside the packed bits so that the C entries can be written back
    // byte for byte.
    std::array<uint64_t, 9> received;
    std::array<uint64_t, 2> packed{0, 0};
    for (unsigned g = 0; g < 9; ++g) {
        received[g] = bit_array_load8(frame72 + 8 * g);
        const uint64_t bits = bit_array_pack8(received[g]);
        if (g < 8) packed[0] |= bits << (56 - 8 * g);
        else packed[1] = bits;
    }
    const auto rows = ambe_deinterleave(packed);
    const uint32_t a24 = ambe_rows_a24(rows);
    const uint32_t c25 = ambe_rows_c25(rows);

    // A: correct the 23 bits above the parity bit. Three corrections together with a parity
    // mismatch mean four or more errors.
    const uint32_t error_a = Fehlermuster_Golay_23_12[golay23_syndrome(a24 >> 1)];
    const uint32_t a23 = (a24 >> 1) ^ error_a;
    const uint32_t parity = static_cast<uint32_t>(__builtin_parity(a23));
    // The parity bit is not counted: if it alone is wrong, errA is 0, yet the bit is still
    // rewritten below.
    const uint8_t count_a = pattern_weight(error_a);
    if (count_a == 3 && parity != (a24 & 1)) {
        *errA = 4;
        *errB = 3;
        return;
    }
    // The code is systematic, with the 12 data bits above 11 check bits.
    const uint32_t a = a23 >> 11;

    // The mask must come from the corrected A; a single wrong bit in the seed could give another
    // mask and ruin B.
    const uint32_t mask = ambe_pn_mask(a);
    const uint32_t b_received = ambe_rows_b23(rows) ^ mask;
    // B has no parity bit to expose a fourth error. Every syndrome maps to some pattern, so errB
    // cannot exceed 3 and a worse B is turned into a wrong codeword without notice.
    const uint32_t error_b = Fehlermuster_Golay_23_12[golay23_syndrome(b_received)];
    const uint32_t b23 = b_received ^ error_b;
    *errA = count_a;
    *errB = pattern_weight(error_b);

    // Rewrite the A and B positions with the corrected codewords; C entries stay as received.
    // Nothing changes when nothing was corrected and every one of those entries is 0 or 1.
    uint64_t odd_entries = 0;
    for (unsigned g = 0; g < 9; ++g) odd_entries |= received[g] & AMBE_CODED_POSITION_MASKS[g];
    // Clearing bit 0 of each byte leaves something only for entries other than 0 and 1: an entry
    // of 3 leaves 2 and forces the rewrite.
    odd_entries &= 0xFEFEFEFEFEFEFEFEULL;
    if ((error_a | error_b | (parity ^ (a24 & 1)) | odd_entries) != 0) {
        // The frame carries B whitened, so the mask goes back on before interleaving.
        const auto corrected = ambe_interleave(ambe_rows((a23 << 1) | parity, b23 ^ mask, c25));
        for (unsigned g = 0; g < 9; ++g) {
            const uint64_t coded = AMBE_CODED_POSITION_MASKS[g];
            const uint64_t entries = bit_array_spread8(frame_group(corrected, g));
            bit_array_store8(frame72 + 8 * g, (received[g] & ~coded) | (entries & coded));
        }
    }
    const uint64_t b = b23 >> 11;
    // This write happens whether or not the frame was rewritten; the C bits go out as received,
    // with no error count covering them.
    write_vocoder_frame(out49, order, (static_cast<uint64_t>(a) << 37) | (b << 25) | c25);
}

}  // namespace corvane
