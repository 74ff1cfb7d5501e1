// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_talker_alias.hpp"

#include <algorithm>
#include <cstring>

#include "dmr/embedded_lc.hpp"

namespace corvane::sim {

namespace {

// The next code point of a UTF-8 text and its length; 0 length when ill-formed.
std::size_t next_code_point(const unsigned char* s, uint32_t& cp) {
    if (s[0] < 0x80) return cp = s[0], 1;
    // Lead bytes start at 0xC2 because 0x80..0xBF are continuation bytes and 0xC0 or 0xC1 could
    // only begin an overlong form.
    const std::size_t len = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (len == 0 || s[0] > 0xF4) return 0;
    // Keeps the payload bits of the lead byte: for length 3 the mask is 0x7F >> 3 = 0x0F.
    cp = s[0] & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        // The terminating zero fails this test too, so a sequence cut short by the end of the text
        // is not read past it.
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    return len;
}

}  // namespace

// Two passes: the first checks the whole text, including what is later cut, and picks the format;
// the second packs it. On false, `out` is left with count 0.
bool encode_sim_alias(const char* utf8, SimAlias& out) {
    out = SimAlias{};
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    bool latin1 = true;
    for (std::size_t i = 0; s[i] != 0;) {
        uint32_t cp = 0;
        const std::size_t len = next_code_point(s + i, cp);
        if (len == 0) return false;
        latin1 = latin1 && cp <= 0xFF;
        i += len;
    }
    // The octets, format 1 (ISO-8859-1) or 2 (UTF-8), and the characters that fit.
    std::array<uint8_t, TALKER_ALIAS_OCTETS> octets{};
    std::size_t used = 0, characters = 0;
    for (std::size_t i = 0; s[i] != 0;) {
        uint32_t cp = 0;
        const std::size_t len = next_code_point(s + i, cp);
        const std::size_t need = latin1 ? 1 : len;
        // Stops before a character that does not fit whole, so a multi-byte sequence is never
        // split.
        if (used + need > octets.size() || characters == TALKER_ALIAS_MAX_CHARACTERS) break;
        if (latin1) octets[used] = static_cast<uint8_t>(cp);
        else std::memcpy(octets.data() + used, s + i, len);
        used += need;
        ++characters;
        i += len;
    }
    if (characters == 0) return false;
    const uint8_t format = latin1 ? 1 : 2;
    // Data bytes: format and length in the first, its lowest bit unused, then the octets.
    std::array<uint8_t, 4 * TALKER_ALIAS_LC_DATA> data{};
    // The length counts characters, not octets, and has five bits: above 31 it would spill into
    // the format. Five Latin-1 characters give 1 << 6 | 5 << 1 = 0x4A.
    data[0] = static_cast<uint8_t>(format << 6 | characters << 1);
    std::copy_n(octets.begin(), used, data.begin() + 1);
    // The header holds 6 octets, each block 7 more.
    out.count = used <= 6 ? 1 : 1 + static_cast<int>((used - 6 + TALKER_ALIAS_LC_DATA - 1) / TALKER_ALIAS_LC_DATA);
    // With 20 octets, count is 1 + (20 - 6 + 6) / 7 = 3; the last LC keeps zeros after the text.
    for (int k = 0; k < out.count; ++k) {
        FullLc& lc = out.lcs[static_cast<std::size_t>(k)];
        lc[0] = static_cast<uint8_t>(FLCO_TALKER_ALIAS_HEADER + k);
        lc[1] = FID_STANDARD;
        std::copy_n(data.begin() + TALKER_ALIAS_LC_DATA * static_cast<std::size_t>(k), TALKER_ALIAS_LC_DATA, lc.begin() + 2);
    }
    return true;
}

bool alias_superframe(const SimAlias& a, int superframe) { return a.count > 0 && superframe % 2 == 1; }

// Returns a reference into `a` or to `own`, so both must outlive its use.
const FullLc& superframe_lc(const SimAlias& a, int superframe, const FullLc& own) {
    if (!alias_superframe(a, superframe)) return own;
    // With three LCs, superframes 1, 3, 5 and 7 carry LCs 0, 1, 2 and 0.
    return a.lcs[static_cast<std::size_t>((superframe / 2) % a.count)];
}

// `letter` must be 1..4, as it selects the offset into the 128-bit block.
std::array<uint8_t, 32> embedded_fragment(const FullLc& lc, int letter) {
    const std::array<uint8_t, 128> block = embedded_lc_block(lc);
    std::array<uint8_t, 32> part{};
    std::copy_n(block.begin() + 32 * (letter - 1), 32, part.begin());
    return part;
}

uint8_t firmware_sequence(const SimAlias& a, uint8_t header_sequence, int stream) {
    // The sum wraps at 256, so 255 with stream 1 gives 0.
    return a.count == 0 ? header_sequence : static_cast<uint8_t>(header_sequence + stream);
}

bool firmware_alias_ids(const SimAlias& a, int superframe, uint32_t& source, uint32_t& destination) {
    if (!alias_superframe(a, superframe)) return false;
    // The last argument only fills the parameter: the check above ensures an alias LC is returned.
    const FullLc& lc = superframe_lc(a, superframe, a.lcs[0]);
    source = lc_source_id(lc);
    destination = lc_destination_id(lc);
    return true;
}

}  // namespace corvane::sim
