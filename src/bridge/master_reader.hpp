#pragma once
// The master voice reader on the 62006 socket.
#include <netinet/in.h>

#include <array>
#include <cstdint>

#include "core/link_state.hpp"

namespace corvane {

struct MasterReaderState {
    std::array<uint8_t, 224> v2m_Buffer{};
};

struct MasterReaderContext {
    int audio_sock = -1;  // blocking
    in_addr_t master_ip = 0;
    LinkState* link = nullptr;
};

// Handles one received datagram of len bytes from sender.
void master_datagram(MasterReaderState& state, const MasterReaderContext& ctx, const sockaddr_in& sender,
                     int len);

// One turn: waits for one datagram and handles it. Returns false when nothing
// could be read (the caller waits instead of spinning).
bool master_reader_turn(MasterReaderState& state, const MasterReaderContext& ctx);

void* send_voice_to_motorola(void*);

}  // namespace corvane
