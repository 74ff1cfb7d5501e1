// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/embedded_lc.hpp"

#include <cstdio>
#include <cstring>

#include "dmr/bit_array.hpp"
#include "dmr/crc5.hpp"
#include "dmr/hamming16114.hpp"

namespace corvane {

namespace {

// Rows are 16-bit words with column 0 as bit 15; row 7 is the column parity of rows 0..6.
using Rows = std::array<uint16_t, 8>;
// The block in transmission order, packed: byte c is column c, row 0 in bit 7.
using Columns = std::array<uint8_t, 16>;

// Rows 0 and 1 carry 11 link control bits each (bits 0..21); rows 2..6 carry 10 each
// (bits 22..71) and one checksum bit in column 10, the most significant in row 2.
constexpr int DATA_ROWS = 7;
constexpr int FIRST_CHECKSUM_ROW = 2;

// Transposes an 8x8 bit matrix held row by row in the bytes of x, first row in the top byte.
constexpr uint64_t transpose8x8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// The block is sent column by column, so the transmitted bytes are the transposed rows:
// left and right halves of the rows are two 8x8 transposes.
Columns rows_to_columns(const Rows& rows) {
    uint64_t left = 0, right = 0;
    for (uint16_t row : rows) {
        left = (left << 8) | (row >> 8);
        right = (right << 8) | (row & 0xFF);
    }
    left = transpose8x8(left);
    right = transpose8x8(right);
    Columns cols{};
    for (int c = 0; c < 8; ++c) {
        cols[c] = static_cast<uint8_t>(left >> (56 - 8 * c));
        cols[8 + c] = static_cast<uint8_t>(right >> (56 - 8 * c));
    }
    return cols;
}

Rows columns_to_rows(const Columns& cols) {
    uint64_t left = 0, right = 0;
    for (int c = 0; c < 8; ++c) {
        left = (left << 8) | cols[c];
        right = (right << 8) | cols[8 + c];
    }
    left = transpose8x8(left);
    right = transpose8x8(right);
    Rows rows{};
    for (int r = 0; r < 8; ++r)
        rows[r] = static_cast<uint16_t>((((left >> (56 - 8 * r)) & 0xFF) << 8) | ((right >> (56 - 8 * r)) & 0xFF));
    return rows;
}

uint16_t hamming_row(uint16_t info11) {
    return static_cast<uint16_t>((info11 << 5) | HAMMING16114_PARITY[info11]);
}

}  // namespace

void encode_MultiBlockEmbeddedLC(const uint8_t* ctrl3, const uint8_t* dest3, const uint8_t* src3,
                                 uint8_t* out128) {
    const uint8_t lc[9] = {ctrl3[0], ctrl3[1], ctrl3[2], dest3[0], dest3[1], dest3[2], src3[0], src3[1], src3[2]};
    const uint8_t checksum = crcFiveBit_bytes(lc);

    // Bits 0..21 are the top of bytes 0..2, bits 22..71 the low 50 bits of bytes 2..8.
    const uint32_t head = (uint32_t{lc[0]} << 16) | (uint32_t{lc[1]} << 8) | lc[2];
    uint64_t tail = 0;
    for (int i = 2; i < 9; ++i) tail = (tail << 8) | lc[i];

    Rows rows{};
    rows[0] = hamming_row(static_cast<uint16_t>(head >> 13));
    rows[1] = hamming_row(static_cast<uint16_t>((head >> 2) & 0x7FF));
    for (int r = FIRST_CHECKSUM_ROW; r < DATA_ROWS; ++r) {
        const int from_end = DATA_ROWS - 1 - r;
        const auto bits10 = static_cast<uint16_t>((tail >> (10 * from_end)) & 0x3FF);
        rows[r] = hamming_row(static_cast<uint16_t>((bits10 << 1) | ((checksum >> from_end) & 1)));
    }
    for (int r = 0; r < DATA_ROWS; ++r) rows[7] ^= rows[r];

    const Columns cols = rows_to_columns(rows);
    spread_bits(cols.data(), 0, 128, out128);
}

EmbeddedLcCheck check_embedded_lc(const uint8_t* rawLC, std::array<uint8_t, 9>& lc_out) {
    Columns cols{};
    pack_bits(rawLC, 128, cols.data(), 0);
    Rows rows = columns_to_rows(cols);

    for (int r = 0; r < DATA_ROWS; ++r) {
        if (hamming16114_word_ok(rows[r])) continue;
        if (r == 0) {
            // The first bit is the protect flag, normally 0: allow for it being hit.
            rows[0] &= 0x7FFF;
            if (hamming16114_word_ok(rows[0])) continue;
            return EmbeddedLcCheck::first_row_failed;
        }
        lc_out[0] = static_cast<uint8_t>(r);  // which row, for the caller's line
        return EmbeddedLcCheck::row_failed;
    }

    // Information bits are the top 11 of a row word; in rows 2..6 the 11th is a checksum bit.
    const uint32_t head = (uint32_t{rows[0]} >> 5 << 11) | (rows[1] >> 5);  // bits 0..21
    uint64_t tail = 0;                                                        // bits 22..71
    uint8_t received_checksum = 0;
    for (int r = FIRST_CHECKSUM_ROW; r < DATA_ROWS; ++r) {
        tail = (tail << 10) | (rows[r] >> 6);
        received_checksum = static_cast<uint8_t>((received_checksum << 1) | ((rows[r] >> 5) & 1));
    }
    uint8_t lc[9];
    lc[0] = static_cast<uint8_t>(head >> 14);
    lc[1] = static_cast<uint8_t>(head >> 6);
    lc[2] = static_cast<uint8_t>((head << 2) | (tail >> 48));
    for (int i = 3; i < 9; ++i) lc[i] = static_cast<uint8_t>(tail >> (8 * (8 - i)));

    if (crcFiveBit_bytes(lc) != received_checksum) return EmbeddedLcCheck::checksum_failed;
    std::memcpy(lc_out.data(), lc, 9);
    return EmbeddedLcCheck::ok;
}

int decode_MultiBlockEmbeddedLC(const uint8_t* rawLC, uint8_t* ctrl3, uint8_t* dest3, uint8_t* src3) {
    std::array<uint8_t, 9> lc{};
    switch (check_embedded_lc(rawLC, lc)) {
    case EmbeddedLcCheck::first_row_failed:
        std::printf(" -> Hamming1 %d failed\r\n", 0);
        return 0;
    case EmbeddedLcCheck::row_failed:
        std::printf(" -> Hamming %d failed\r\n", 16 * lc[0]);
        return 0;
    case EmbeddedLcCheck::checksum_failed:
        std::printf("5bit-CRC failed\r\n");
        return 0;
    case EmbeddedLcCheck::ok:
        break;
    }
    std::memcpy(ctrl3, lc.data(), 3);
    std::memcpy(dest3, lc.data() + 3, 3);
    std::memcpy(src3, lc.data() + 6, 3);
    return 1;
}

int addData(EmbeddedLcCollector& collector, const uint8_t* frag32, int lcss, uint8_t* ctrl3,
            uint8_t* dest3, uint8_t* src3) {
    uint8_t* const raw = collector.rawLC.data();
    int& state = collector.currentState;
    switch (lcss) {
        case 1:  // first fragment: always restarts the block
            std::memcpy(raw, frag32, 32);
            state = 1;
            return 2;
        case 3:  // continuation
            if (state == 1 || state == 2) {
                std::memcpy(raw + 32 * state, frag32, 32);
                ++state;
            }
            return 2;
        case 2:  // last fragment
            if (state != 3) return 2;
            std::memcpy(raw + 96, frag32, 32);
            state = 0;
            if (decode_MultiBlockEmbeddedLC(raw, ctrl3, dest3, src3) == 1) return 1;
            std::printf("Bad Embedded Multi Block LC\r\n");
            return 0;
        case 0:
            processSingleBlockEmbeddedLC(frag32);
            return 2;
        default:
            return 2;
    }
}

void processSingleBlockEmbeddedLC(const uint8_t* frag32) {
    bool any = false;
    for (int i = 0; i < 32; ++i) any = any || frag32[i] != 0;
    if (!any) return;
    // One printf for the whole line keeps it in one piece beside the other threads' output.
    char line[sizeof "Single Data: " + 32 * 3 + sizeof "\r\n"];
    int len = std::snprintf(line, sizeof line, "Single Data: ");
    for (int i = 0; i < 32; ++i) len += std::snprintf(line + len, sizeof line - len, "%d", frag32[i]);
    std::printf("%s\r\n", line);
}

}  // namespace corvane
