// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Talker alias (ETSI TS 102 361-2, 7.2.18 and 7.2.19): the caller's name sent
// in four link controls of a call, a header (FLCO 4) and blocks 1..3 (FLCO
// 5..7). The header's 7 data bytes start with 2 bits of format and 5 bits of
// length (in characters); its other 49 bits and the blocks' 56 bits each carry
// the text: 217 bits, 31 seven-bit characters, or 27 octets (the header's 49th
// bit unused) of ISO-8859-1, UTF-8 or UTF-16BE. Fixed-size, no allocation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmr/full_lc.hpp"

namespace corvane {

inline constexpr uint8_t FLCO_TALKER_ALIAS_HEADER = 0x04;
inline constexpr uint8_t FLCO_TALKER_ALIAS_BLOCK_3 = 0x07;  // blocks 1..3 are FLCO 5..7
inline constexpr std::size_t TALKER_ALIAS_LCS = 4;          // the header and three blocks
inline constexpr std::size_t TALKER_ALIAS_LC_DATA = 7;      // bytes 2..8 of each LC
inline constexpr std::size_t TALKER_ALIAS_BITS = 49 + 3 * 56;
inline constexpr std::size_t TALKER_ALIAS_OCTETS = 27;      // the 8- and 16-bit formats
inline constexpr std::size_t TALKER_ALIAS_MAX_CHARACTERS = 31;  // the length field's reach
// The decoded text, UTF-8 and NUL-terminated: room for 27 octets that are each
// invalid UTF-8 (a replacement character, 3 bytes, apiece) and a closing one.
inline constexpr std::size_t TALKER_ALIAS_TEXT_SIZE = 96;

enum class TalkerAliasFormat : uint8_t { seven_bit = 0, iso_8859_1 = 1, utf8 = 2, utf16be = 3 };

// A talker alias LC: FLCO 4..7 of the standard feature set (another feature
// set gives those FLCOs its own meaning).
constexpr bool is_talker_alias_lc(std::span<const uint8_t, 9> lc) {
    const uint8_t flco = lc_flco(lc);
    return lc_feature_set_id(lc) == FID_STANDARD && flco >= FLCO_TALKER_ALIAS_HEADER &&
           flco <= FLCO_TALKER_ALIAS_BLOCK_3;
}

// The LCs of one call's alias as they come, in any order; a header with other
// bytes than the one held starts a new alias (its blocks are dropped).
class TalkerAlias {
public:
    void reset() { have_ = 0; }
    // Takes a talker alias LC (others are ignored); true when it changed what is held.
    bool add(std::span<const uint8_t, 9> lc);
    bool has_header() const { return (have_ & 1) != 0; }
    // The text as far as it is known and valid: a replacement character (U+FFFD)
    // stands for each invalid character, and one closes a text cut short (blocks
    // not yet come, or a length beyond the format's room). Returns its length in
    // bytes; 0 (an empty string) without a header or with length 0.
    std::size_t text(std::span<char, TALKER_ALIAS_TEXT_SIZE> out) const;

private:
    // The LCs' data bytes one after another (LC i at TALKER_ALIAS_LC_DATA * i),
    // as the text runs across them.
    std::array<uint8_t, TALKER_ALIAS_LCS * TALKER_ALIAS_LC_DATA> data_{};
    uint8_t have_ = 0;  // bit i: LC i is held (0 the header, 1..3 the blocks)
};

}  // namespace corvane
