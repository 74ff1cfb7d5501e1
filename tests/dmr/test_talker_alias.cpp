// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/talker_alias.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/talker_alias_model.hpp"

namespace corvane {
namespace {

using test::encode_talker_alias;
using test::ta_bytes;
using test::ta_utf16be;
using test::TaLcs;

std::string text_of(const TalkerAlias& ta) {
    std::array<char, TALKER_ALIAS_TEXT_SIZE> buf{};
    buf.fill('x');
    const std::size_t n = ta.text(buf);
    EXPECT_EQ(buf[n], '\0');
    return std::string(buf.data(), n);
}

std::string decode(const TaLcs& lcs, unsigned given = 0xF) {
    TalkerAlias ta;
    for (unsigned k = 0; k < 4; ++k)
        if ((given >> k) & 1) ta.add(lcs[k]);
    return text_of(ta);
}

// Hand-built from the layout: 7-bit "ABCDEFG" fills the header's 49 bits
// (length byte 00 00111 and the first bit of 'A'); ISO-8859-1 "Jö!" starts
// at the header's next byte.
TEST(TalkerAlias, HandBuiltHeaders) {
    TalkerAlias ta;
    ta.add(TaLcs{}[0]);  // all zero: FLCO 0, not an alias
    EXPECT_FALSE(ta.has_header());
    EXPECT_TRUE(ta.add(std::array<uint8_t, 9>{0x04, 0x00, 0x0F, 0x06, 0x14, 0x38, 0x91, 0x63, 0x47}));
    EXPECT_EQ(text_of(ta), "ABCDEFG");
    ta.reset();
    ta.add(std::array<uint8_t, 9>{0x04, 0x00, 0x46, 0x4A, 0xF6, 0x21, 0x00, 0x00, 0x00});
    EXPECT_EQ(text_of(ta), "J\u00f6!");
    // The model encodes the same bytes.
    EXPECT_EQ(encode_talker_alias(0, ta_bytes("ABCDEFG"), 7)[0],
              (std::array<uint8_t, 9>{0x04, 0x00, 0x0F, 0x06, 0x14, 0x38, 0x91, 0x63, 0x47}));
}

struct Case {
    const char* what;
    unsigned format;
    std::vector<uint8_t> units;
    unsigned length;
    unsigned given;  // bit k: LC k arrives
    std::string want;
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(TalkerAlias, TextPerFormatAndBadInput) {
    const std::string all31 = "N0MJS Jonathan Naylor Sheffield";  // 31 characters
    const std::string all27 = "DL1ABC J\xF6rg M\xFCller Berlin 1";  // ISO-8859-1, 27 octets
    const std::vector<Case> cases = {
        {"7-bit", 0, ta_bytes("N0MJS Jon"), 9, 0xF, "N0MJS Jon"},
        {"7-bit, the whole 217 bits", 0, ta_bytes(all31), 31, 0xF, all31},
        {"7-bit, length shorter than the text", 0, ta_bytes("N0MJS Jon"), 5, 0xF, "N0MJS"},
        {"7-bit control character", 0, {'A', 0x07, 'B'}, 3, 0xF, "A" + R + "B"},
        {"ISO-8859-1", 1, ta_bytes("J\xF6rg"), 4, 0xF, "J\u00f6rg"},
        {"ISO-8859-1, all 27 octets", 1, ta_bytes(all27), 27, 0xF, "DL1ABC J\u00f6rg M\u00fcller Berlin 1"},
        {"ISO-8859-1, length past the room", 1, ta_bytes(all27), 31, 0xF, "DL1ABC J\u00f6rg M\u00fcller Berlin 1" + R},
        {"UTF-8, length in characters", 2, ta_bytes("Zo\u00eb \U0001F680 ok"), 6, 0xF, "Zo\u00eb \U0001F680 "},
        {"UTF-8 invalid byte", 2, ta_bytes("A\xFF" "B"), 3, 0xF, "A" + R + "B"},
        {"UTF-8 overlong and surrogate forms", 2, ta_bytes("\xC0\xAF" "\xED\xA0\x80" "z"), 6, 0xF,
         R + R + R + R + R + "z"},
        {"UTF-8 sequence cut by the end of the room", 2,
         ta_bytes("abcdefghijklmnopqrstuvwxyz\xE2\x82\xAC"), 27, 0xF, "abcdefghijklmnopqrstuvwxyz" + R},
        {"UTF-16BE", 3, ta_utf16be(u"\u0126ello"), 5, 0xF, "\u0126ello"},
        {"UTF-16BE surrogate pair counts two", 3, ta_utf16be(u"a\U0001F600b"), 4, 0xF, "a\U0001F600b"},
        {"UTF-16BE lone surrogate", 3, ta_utf16be(u"a\xDC00" "b"), 3, 0xF, "a" + R + "b"},
        {"UTF-16BE length past 13 units", 3, ta_utf16be(u"abcdefghijklmnop"), 16, 0xF, "abcdefghijklm" + R},
        {"block 2 not yet come", 0, ta_bytes(all31), 31, 0xB, all31.substr(0, 7 + 8) + R},
        {"header only", 1, ta_bytes(all27), 20, 0x1, all27.substr(0, 6) + R},
        {"blocks without their header", 0, ta_bytes(all31), 31, 0xE, ""},
        {"length 0", 0, ta_bytes("N0MJS"), 0, 0xF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(encode_talker_alias(c.format, c.units, c.length), c.given), c.want);
    }
}

// Whatever the 28 data bytes hold, the text stays in its buffer and is UTF-8
// a JSON writer takes.
TEST(TalkerAlias, AnyBytesStayInTheBufferAsValidUtf8) {
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1103515245u + 12345u, static_cast<uint8_t>(x >> 16); };
    for (int round = 0; round < 4000; ++round) {
        TalkerAlias ta;
        for (uint8_t k = 0; k < 4; ++k) {
            std::array<uint8_t, 9> lc{static_cast<uint8_t>(4 + k), 0};
            for (std::size_t i = 2; i < 9; ++i) lc[i] = next();
            if (round % 4 == 0) lc[2] |= 0x80;  // the 16-bit formats more often
            ta.add(lc);
        }
        const std::string s = text_of(ta);
        ASSERT_LT(s.size(), TALKER_ALIAS_TEXT_SIZE);
        for (std::size_t i = 0; i < s.size();) {
            const auto b = static_cast<uint8_t>(s[i]);
            const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            ASSERT_TRUE(b < 0x80 || (b >= 0xC2 && b <= 0xF4)) << i;
            ASSERT_LE(i + len, s.size());
            for (std::size_t k = 1; k < len; ++k) ASSERT_EQ(static_cast<uint8_t>(s[i + k]) & 0xC0, 0x80);
            ASSERT_TRUE(b >= 0x20 || b == 0) << "no control characters";
            i += len;
        }
    }
}

TEST(TalkerAlias, AnotherHeaderDropsTheLastAliasBlocksAndOtherFeatureSetsAreIgnored) {
    const TaLcs first = encode_talker_alias(0, ta_bytes("FIRST ALIAS LONGER"), 18);
    const TaLcs second = encode_talker_alias(0, ta_bytes("SECOND CALLER HERE"), 18);
    TalkerAlias ta;
    for (const auto& lc : first) ta.add(lc);
    EXPECT_EQ(text_of(ta), "FIRST ALIAS LONGER");
    EXPECT_FALSE(ta.add(first[0])) << "the same header again changes nothing";
    EXPECT_EQ(text_of(ta), "FIRST ALIAS LONGER");
    EXPECT_TRUE(ta.add(second[0]));
    EXPECT_EQ(text_of(ta), "SECOND " + R) << "block 1 of the first alias is not the second's";
    ta.add(second[1]);
    ta.add(second[2]);
    EXPECT_EQ(text_of(ta), "SECOND CALLER HERE");

    std::array<uint8_t, 9> other = second[1];
    other[1] = 0x10;  // another feature set's FLCO 5
    other[5] ^= 0xFF;
    EXPECT_FALSE(is_talker_alias_lc(other));
    EXPECT_FALSE(ta.add(other));
    EXPECT_EQ(text_of(ta), "SECOND CALLER HERE");
}

}  // namespace
}  // namespace corvane
