// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A position report as a scenario step (repeater only):
//   "T:position=auto-time-dist,src=2620123,dst=5057,lat=N4807.1234,lon=E01131.234,speed=427"
//   "T:position=src=2620123,text:any text, commas included"
// and the text a Motorola radio would put into the data blocks.
#include <cstddef>
#include <cstdint>

namespace corvane::sim {

inline constexpr std::size_t POSITION_BLOCK = 16;  // text bytes per data block
// Room for more than the six blocks the daemon stores, to try a full buffer.
inline constexpr std::size_t MAX_POSITION_TEXT = 160;
inline constexpr std::size_t LAYOUT_TEXT_LEN = 48;  // three stored blocks: parsed exactly once
inline constexpr std::size_t LATITUDE_LEN = 10;     // [NS]DDMM.MMMM
inline constexpr std::size_t LONGITUDE_LEN = 10;    // [EW]DDDMM.MMM

// The text layouts, named by where their first full stop falls.
enum class PositionLayout { auto_time_dist, manual, auto_time, unknown, text };

struct PositionSpec {
    PositionLayout layout = PositionLayout::auto_time_dist;
    uint32_t src = 2620123;
    uint32_t dst = 9;
    int ts = 2;
    char lat[LATITUDE_LEN + 1] = "N4807.1234";
    char lon[LONGITUDE_LEN + 1] = "E01131.234";
    unsigned speed = 0;
    char text[MAX_POSITION_TEXT + 1] = {};  // layout `text`: sent as given
    std::size_t text_len = 0;
};

// Parses what follows "position=". "text:" takes the rest of the step, commas
// included, so it comes last. False on an unknown key or a value out of range.
bool parse_position(const char* text, PositionSpec& spec);

// The step word of a layout ("auto-time-dist") and the first full stop's text
// position (0 for `text`).
const char* layout_word(PositionLayout layout);
int layout_full_stop(PositionLayout layout);

// The report's text, zero-padded to whole blocks; returns its length (a multiple of 16).
std::size_t position_text(const PositionSpec& spec, uint8_t (&out)[MAX_POSITION_TEXT + POSITION_BLOCK]);

// "auto-time-dist 2620123 -> 5057, ts2, N4807.1234 E01131.234 speed 427" for the set-up line.
void describe_position(const PositionSpec& spec, char* out, std::size_t capacity);

}  // namespace corvane::sim
