// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Position reports of Motorola radios: the text of a data transmission
// (opcode 0x84) on a bridged timeslot is collected block by block, by a
// collector of that slot's own, its latitude, longitude and speed are found by
// the first full stop, and a 66-byte position packet goes to the master while
// the daemon is logged in there.
#include <array>
#include <cstdint>
#include <ctime>
#include <span>

#include "core/config.hpp"
#include "motorola/link_reader.hpp"

namespace corvane {

inline constexpr std::size_t POSITION_TEXT_LEN = 96;  // six stored blocks
inline constexpr std::size_t POSITION_BLOCK_LEN = 16;
inline constexpr std::size_t POSITION_PACKET_LEN = 66;

// Data packets share the voice packets' header fields (peer ID, IDs, slot
// byte, packet kind); what is theirs alone:
inline constexpr std::size_t DATA_TEXT = 38;         // 16 bytes in a data block
inline constexpr uint8_t DATA_KIND_HEADER = 6;
inline constexpr uint8_t DATA_KIND_BLOCK = 8;

// The collector's state; it belongs to the Motorola link reader thread.
struct PositionCollector {
    std::array<uint8_t, POSITION_TEXT_LEN> text{};
    int collected = 0;  // 16 per block counted since the data header; the first is not stored
    std::array<uint8_t, 10> latitude{};  // of the last text that passed the check
    std::array<uint8_t, 10> longitude{};
    std::array<uint8_t, 4> speed{};
    std::array<uint8_t, POSITION_PACKET_LEN> position_packet{};  // keeps what earlier reports wrote
    unsigned decoded = 0;  // texts that passed the full-stop check (a "Decoded GPS" line each)
};

// One collector per timeslot, so two transmissions at once, one on each slot,
// never mix their texts. Belongs to the Motorola link reader thread.
struct PositionReports {
    std::array<PositionCollector, 2> per_slot{};  // timeslot 1, timeslot 2
    const uint8_t* timeslots = nullptr;           // TIMESLOT_* bits bridged; nullptr: timeslot 2
};

enum class DataStep {
    ignored,  // another timeslot, not bridged, or too short: nothing changes, the turn goes on
    dropped,  // ends the reader's turn at once
    stored,   // collected; nothing to parse yet (or a data header)
    parsed,   // position_packet holds a report to forward
};

// Layout of a report by the position of its first full stop.
struct ReportLayout {
    const char* name;
    char digit;
};
ReportLayout report_layout(int full_stop);

// One accepted 0x84 packet (trailer included) for the collector of timeslot
// `slot` (1 or 2); a packet of the other slot is ignored. Prints the "Decoded
// GPS" line when a parsed text passes the full-stop check; on timeslot 1 the
// line names the slot.
DataStep position_report(PositionCollector& collector, std::span<const uint8_t> packet, int slot = 2);

// The packet's timeslot (1 or 2) by its slot byte; 0 when too short to tell.
int data_packet_slot(std::span<const uint8_t> packet);

// The packet handed to its slot's collector when that slot is bridged.
// `collector` names it (nullptr when ignored for its slot).
DataStep position_reports(PositionReports& reports, std::span<const uint8_t> packet,
                          PositionCollector** collector = nullptr);

// The reader's data hook: position_reports, then the position packet to the
// master while master_online is above 0; a decoded report goes to ctx.board
// (when set). True when the turn ends at once.
bool position_data_hook(PositionReports& reports, std::span<const uint8_t> packet, const ReaderContext& ctx);

}  // namespace corvane
