// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Talker alias in the simulators (--talker-alias TEXT): the sim's own encoder
// of the alias LCs (ETSI TS 102 361-2, 7.2.18/7.2.19), the superframes that
// carry them (every other one, from the second), the repeater firmware's way
// of sending such a call (a new stream each superframe, alias bytes in the ID
// fields), and what either side reads back.
#include <array>
#include <cstddef>
#include <cstdint>

#include "dmr/full_lc.hpp"
#include "dmr/talker_alias.hpp"

namespace corvane::sim {

// The LCs an alias text needs: the header, then as many blocks as its text fills.
struct SimAlias {
    std::array<FullLc, 4> lcs{};
    int count = 0;  // 0: no alias
};

// ISO-8859-1 where every character has a code there, else UTF-8; a text
// longer than the 27 octets is cut (between characters). False for text that
// is not UTF-8 or empty.
bool encode_sim_alias(const char* utf8, SimAlias& out);

// Superframe `superframe` (from 0) of a call with an alias carries one of its
// LCs: the 2nd, 4th, ... in turn. Without an alias, or in the others, none.
bool alias_superframe(const SimAlias& a, int superframe);
// The LC of the superframe: the alias LC in its turn, else `own`.
const FullLc& superframe_lc(const SimAlias& a, int superframe, const FullLc& own);
// The 32 embedded bits of `lc` that burst `letter` (1..4 = B..E) carries.
std::array<uint8_t, 32> embedded_fragment(const FullLc& lc, int letter);

// As current repeater firmware sends a call with an alias: a new stream each
// superframe, byte 5 one more (the header's stream 0, superframe k's k + 1,
// the terminator in the last), and in an alias superframe bytes 6..11 holding
// the LC's bytes 6..8 and 3..5. False (IDs untouched) in the others.
uint8_t firmware_sequence(const SimAlias& a, uint8_t header_sequence, int stream);
bool firmware_alias_ids(const SimAlias& a, int superframe, uint32_t& source, uint32_t& destination);

// The alias as a receiving side assembles it, with a count of its LCs.
struct AliasHeard {
    TalkerAlias alias;
    int lcs = 0;
    void add(const FullLc& lc) {
        if (!is_talker_alias_lc(lc)) return;
        ++lcs;
        alias.add(lc);
    }
    // "" when none came.
    void text(std::array<char, TALKER_ALIAS_TEXT_SIZE>& out) const { alias.text(out); }
};

}  // namespace corvane::sim
