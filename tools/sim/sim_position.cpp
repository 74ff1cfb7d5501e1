// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_position.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim_number.hpp"

namespace corvane::sim {

namespace {

// Turns the text of a position option into a PositionSpec, and that spec into the bytes to send
// and a description. parse_position() applies the comma-separated items one after another over the
// defaults; position_text() and describe_position() work from the result. The fixed layouts come
// from one table that ties each to its option word, its opening tag and the place of the
// latitude's full stop. Free text has no row there, so a null from info_of() stands for it.
struct LayoutInfo {
    PositionLayout layout;
    const char* word;
    const char* tag;  // opens the text; holds no full stop
    int full_stop;    // of the latitude; the longitude's is 11 further on
};

// 18 is none of the three layouts a radio uses: the daemon calls it "unknown".
constexpr LayoutInfo kLayouts[] = {
    {PositionLayout::auto_time_dist, "auto-time-dist", "GPS ATD", 17},
    {PositionLayout::manual, "manual", "GPS MANUAL", 19},
    {PositionLayout::auto_time, "auto-time", "GPS AUTO TIME", 25},
    {PositionLayout::unknown, "unknown", "GPS ????", 18},
};

const LayoutInfo* info_of(PositionLayout layout) {
    for (const LayoutInfo& l : kLayouts)
        if (l.layout == layout) return &l;
    return nullptr;
}

// A hemisphere letter, digits, and the full stop at `stop`.
bool coordinate(const char* text, const char* hemispheres, std::size_t stop, char* out) {
    // The length is tested first because strchr() also finds the terminator: an empty text would
    // otherwise pass as having a hemisphere letter.
    if (std::strlen(text) != LATITUDE_LEN || std::strchr(hemispheres, text[0]) == nullptr)
        return false;
    // Both coordinates have the same length and differ in where the full stop sits: index 5 in
    // N4807.1234, index 6 in E01131.234.
    for (std::size_t i = 1; i < LATITUDE_LEN; ++i)
        if (i == stop ? text[i] != '.' : !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    std::memcpy(out, text, LATITUDE_LEN + 1);
    return true;
}

bool item(const char* key, const char* value, PositionSpec& s) {
    long v = 0;
    // A known key with a value out of range falls through to the last else and fails just like an
    // unknown key.
    if (std::strcmp(key, "src") == 0 && parse_long(value, 1, 0xFFFFFF, v)) s.src = static_cast<uint32_t>(v);
    else if (std::strcmp(key, "dst") == 0 && parse_long(value, 1, 0xFFFFFF, v)) s.dst = static_cast<uint32_t>(v);
    else if (std::strcmp(key, "ts") == 0 && parse_long(value, 1, 2, v)) s.ts = static_cast<int>(v);
    else if (std::strcmp(key, "speed") == 0 && parse_long(value, 0, 9999, v)) s.speed = static_cast<unsigned>(v);
    else if (std::strcmp(key, "lat") == 0) return coordinate(value, "NS", 5, s.lat);
    else if (std::strcmp(key, "lon") == 0) return coordinate(value, "EW", 6, s.lon);
    else return false;
    return true;
}

bool layout_item(const char* word, PositionSpec& s) {
    for (const LayoutInfo& l : kLayouts)
        if (std::strcmp(word, l.word) == 0) {
            s.layout = l.layout;
            return true;
        }
    return false;
}

bool text_item(const char* text, PositionSpec& s) {
    const std::size_t n = std::strlen(text);
    // Too long a text is refused, not cut.
    if (n > MAX_POSITION_TEXT) return false;
    std::memcpy(s.text, text, n + 1);
    s.text_len = n;
    s.layout = PositionLayout::text;
    return true;
}

// One "key=value" or layout word, `len` characters of `text`.
bool one_item(const char* text, std::size_t len, PositionSpec& s) {
    char tok[64];
    // At most 63 characters fit beside the terminator.
    if (len >= sizeof tok) return false;
    std::memcpy(tok, text, len);
    tok[len] = '\0';
    char* eq = std::strchr(tok, '=');
    // Without an equals sign the item is a layout word. Otherwise the sign is overwritten with a
    // terminator, which splits tok into key and value.
    if (eq == nullptr) return layout_item(tok, s);
    *eq = '\0';
    return item(tok, eq + 1, s);
}

// Latitude, longitude, speed after the layout's opening tag.
std::size_t layout_text(const PositionSpec& s, const LayoutInfo& l, uint8_t* out) {
    char text[LAYOUT_TEXT_LEN + 1];
    // For auto-time-dist 17 - 5 = 12: the tag is padded to 12 characters, the latitude starts at
    // 12 and its full stop lands at 17. The ten-character latitude ends before 22, so the
    // longitude's full stop falls at 22 + 6 = 28.
    const int lead = l.full_stop - 5;  // the latitude's full stop is its sixth character
    std::snprintf(text, sizeof text, "%-*s%s%s %03u", lead, l.tag, s.lat, s.lon, s.speed);
    // The terminator is not copied; position_text() has zeroed the buffer, so the rest up to the
    // fixed length stays zero.
    std::memcpy(out, text, std::strlen(text));
    return LAYOUT_TEXT_LEN;
}

}  // namespace

bool parse_position(const char* text, PositionSpec& s) {
    // Items not named keep their defaults, and an empty text is a valid report made of defaults
    // alone.
    s = PositionSpec{};
    const char* p = text;
    while (*p != '\0') {
        // This is tested before the search for a comma, because free text takes all that remains,
        // commas included.
        if (std::strncmp(p, "text:", 5) == 0) return text_item(p + 5, s);
        const char* comma = std::strchr(p, ',');
        const std::size_t len = comma == nullptr ? std::strlen(p) : static_cast<std::size_t>(comma - p);
        if (!one_item(p, len, s)) return false;
        p += len;
        if (*p == ',') ++p;
    }
    return true;
}

const char* layout_word(PositionLayout layout) {
    const LayoutInfo* l = info_of(layout);
    return l == nullptr ? "text" : l->word;
}

int layout_full_stop(PositionLayout layout) {
    const LayoutInfo* l = info_of(layout);
    return l == nullptr ? 0 : l->full_stop;
}

std::size_t position_text(const PositionSpec& s, uint8_t (&out)[MAX_POSITION_TEXT + POSITION_BLOCK]) {
    std::memset(out, 0, sizeof out);
    const LayoutInfo* l = info_of(s.layout);
    if (l != nullptr) return layout_text(s, *l, out);
    std::memcpy(out, s.text, s.text_len);
    // Rounds up to whole blocks: with 16-byte blocks, 20 bytes give 35 / 16 * 16 = 32.
    return (s.text_len + POSITION_BLOCK - 1) / POSITION_BLOCK * POSITION_BLOCK;
}

void describe_position(const PositionSpec& s, char* out, std::size_t capacity) {
    if (s.layout == PositionLayout::text)
        std::snprintf(out, capacity, "text of %zu bytes %u -> %u, ts%d", s.text_len, s.src, s.dst, s.ts);
    else
        std::snprintf(out, capacity, "%s %u -> %u, ts%d, %s %s speed %u", layout_word(s.layout), s.src, s.dst, s.ts,
                      s.lat, s.lon, s.speed);
}

}  // namespace corvane::sim
