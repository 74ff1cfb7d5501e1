// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master voice reader's sending side: each timeslot's playout clock
// (bridge/playout_clock.hpp) says when its next packet is due; the packet is
// then built into the slot's one out buffer, signed and sent to fromUser2. A
// slot's wait holds back only that slot: the thread waits in ppoll() until the
// earliest due time of all slots or the next datagram, whichever comes first.
#include <array>
#include <cstddef>
#include <cstdint>

#include "bridge/master_pacing.hpp"
#include "bridge/playout_clock.hpp"
#include "bridge/network_call.hpp"
#include "core/shared_address.hpp"

namespace corvane {

inline constexpr int64_t NOTHING_DUE = PLAYOUT_NOTHING_DUE;

struct OutPacket {
    std::array<uint8_t, VOICE_ZOVU_LEN> bytes{};
    uint16_t body_len = 0;  // signed over these; the trailer follows
};

// A slot's sending side: its playout clock and the packet being sent.
struct SlotSchedule {
    SlotPlayout playout;
    OutPacket out;
    unsigned overflows = 0;  // frames refused beyond the clock's depth
};

// Where packets go, and the clock that paces them.
struct SendContext {
    int motorola_sock = -1;  // Corvane_sock, send only
    SharedAddress* from = nullptr;  // fromUser2
    const uint8_t* key = nullptr;   // 20-byte network key
    MasterReaderClock clock;
};

// When the slot's next packet is due; NOTHING_DUE when none is.
inline int64_t slot_next_due(const SlotSchedule& s, int64_t ceiling_us) { return playout_due(s.playout, ceiling_us); }

// Signs the packet built in the out buffer and sends it; returns the time
// after the send.
int64_t send_out_packet(OutPacket& p, const SendContext& ctx);

}  // namespace corvane
