// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/talker_alias.hpp"

#include <algorithm>

namespace corvane {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr std::size_t kHeaderBits = 49;
constexpr std::size_t kBlockBits = 56;
constexpr std::size_t kHeaderOctets = 6;  // after the format and length byte
constexpr std::size_t kUtf16Units = TALKER_ALIAS_OCTETS / 2;

// The LCs' data bytes one after another: the format and length byte, then the text.
using Concat = std::array<uint8_t, TALKER_ALIAS_LCS * TALKER_ALIAS_LC_DATA>;

// UTF-8 into a fixed buffer, always NUL-terminated; a character that does not
// fit is left out (the buffer is sized for the worst case, so none is).
struct Utf8Out {
    std::span<char, TALKER_ALIAS_TEXT_SIZE> buf;
    std::size_t n = 0;

    void put(uint32_t cp) {
        char enc[4];
        std::size_t len = 0;
        if (cp < 0x80) {
            enc[len++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            enc[len++] = static_cast<char>(0xC0 | (cp >> 6));
            enc[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            enc[len++] = static_cast<char>(0xE0 | (cp >> 12));
            enc[len++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            enc[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            enc[len++] = static_cast<char>(0xF0 | (cp >> 18));
            enc[len++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            enc[len++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            enc[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        if (n + len >= buf.size()) return;
        std::copy_n(enc, len, buf.begin() + static_cast<std::ptrdiff_t>(n));
        n += len;
        buf[n] = '\0';
    }
};

// Control characters would reach the operator's page and the JSON as such.
constexpr uint32_t printable(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? kReplacement : cp; }

bool concat_bit(const Concat& c, std::size_t n) { return ((c[n / 8] >> (7 - n % 8)) & 1) != 0; }

std::size_t seven_bit(const Concat& c, std::size_t bits, std::size_t length, Utf8Out& out) {
    std::size_t chars = 0;
    // Text bit p is bit 7 + p of the data bytes, after format and length.
    for (; chars < length && 7 * (chars + 1) <= bits; ++chars) {
        uint32_t ch = 0;
        for (std::size_t b = 0; b < 7; ++b) ch = (ch << 1) | (concat_bit(c, 7 + 7 * chars + b) ? 1u : 0u);
        out.put(printable(ch));
    }
    return chars;
}

// Octet j of the 8- and 16-bit formats is data byte j + 1 (the header's 49th bit unused).
uint8_t octet(const Concat& c, std::size_t j) { return c[j + 1]; }

std::size_t iso_8859_1(const Concat& c, std::size_t octets, std::size_t length, Utf8Out& out) {
    std::size_t chars = 0;
    for (; chars < length && chars < octets; ++chars) out.put(printable(octet(c, chars)));
    return chars;
}

bool continuation(uint8_t b, uint8_t lo = 0x80, uint8_t hi = 0xBF) { return b >= lo && b <= hi; }

std::size_t utf8(const Concat& c, std::size_t octets, std::size_t length, Utf8Out& out) {
    std::size_t chars = 0, j = 0;
    while (chars < length && j < octets) {
        const uint8_t b = octet(c, j);
        std::size_t need = 0;
        uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range (no overlong form, no surrogate)
        uint32_t cp = b;
        if (b < 0x80) {
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.put(kReplacement);
            ++chars, ++j;
            continue;
        }
        std::size_t k = 1;
        for (; k <= need; ++k) {
            if (j + k >= octets) break;
            const uint8_t cb = octet(c, j + k);
            if (!(k == 1 ? continuation(cb, lo, hi) : continuation(cb))) break;
            cp = (cp << 6) | (cb & 0x3F);
        }
        if (k <= need && j + k >= octets) break;  // cut short by the end of what is known
        out.put(k <= need ? kReplacement : printable(cp));
        ++chars;
        j += k;  // an ill-formed sequence: past its valid start
    }
    return chars;
}

// Its characters are the 16-bit units: a surrogate pair counts two.
std::size_t utf16be(const Concat& c, std::size_t octets, std::size_t length, Utf8Out& out) {
    const std::size_t units = std::min(octets / 2, kUtf16Units);
    auto unit = [&](std::size_t i) { return static_cast<uint32_t>(octet(c, 2 * i) << 8 | octet(c, 2 * i + 1)); };
    std::size_t i = 0;
    while (i < length && i < units) {
        const uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && i + 1 < units) {
            const uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 == units && i + 1 < length) break;  // its pair not yet known
        out.put(u >= 0xD800 && u <= 0xDFFF ? kReplacement : printable(u));
        ++i;
    }
    return i;
}

}  // namespace

bool TalkerAlias::add(std::span<const uint8_t, 9> lc) {
    if (!is_talker_alias_lc(lc)) return false;
    const auto index = static_cast<std::size_t>(lc_flco(lc) - FLCO_TALKER_ALIAS_HEADER);
    const auto at = data_.begin() + static_cast<std::ptrdiff_t>(TALKER_ALIAS_LC_DATA * index);
    const bool held = (have_ & (1u << index)) != 0;
    if (held && std::equal(lc.begin() + 2, lc.end(), at)) return false;
    // Another header is another alias: the blocks held were the last one's.
    if (index == 0) have_ = 0;
    std::copy(lc.begin() + 2, lc.end(), at);
    have_ = static_cast<uint8_t>(have_ | (1u << index));
    return true;
}

std::size_t TalkerAlias::text(std::span<char, TALKER_ALIAS_TEXT_SIZE> out) const {
    Utf8Out w{out};
    out[0] = '\0';
    if (!has_header()) return 0;
    const Concat& c = data_;
    // Known text runs up to the first block not come.
    std::size_t blocks = 0;
    while (blocks < 3 && (have_ & (1u << (blocks + 1))) != 0) ++blocks;
    const std::size_t bits = kHeaderBits + kBlockBits * blocks;
    const std::size_t octets = kHeaderOctets + TALKER_ALIAS_LC_DATA * blocks;

    const auto format = static_cast<TalkerAliasFormat>(c[0] >> 6);
    const std::size_t length = (c[0] >> 1) & 0x1F;
    std::size_t shown = 0;
    switch (format) {
    case TalkerAliasFormat::seven_bit:
        shown = seven_bit(c, bits, length, w);
        break;
    case TalkerAliasFormat::iso_8859_1:
        shown = iso_8859_1(c, octets, length, w);
        break;
    case TalkerAliasFormat::utf8:
        shown = utf8(c, octets, length, w);
        break;
    case TalkerAliasFormat::utf16be:
        shown = utf16be(c, octets, length, w);
        break;
    }
    if (shown < length) w.put(kReplacement);
    return w.n;
}

}  // namespace corvane
