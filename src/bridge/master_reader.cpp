#include "bridge/master_reader.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "core/sockets.hpp"
#include "master/keepalive.hpp"

namespace corvane {

void master_datagram(MasterReaderState&, const MasterReaderContext& ctx, const sockaddr_in& sender, int len) {
    if (sender.sin_addr.s_addr != ctx.master_ip) return;
    if (len == 1) master_answer(*ctx.link);
}

bool master_reader_turn(MasterReaderState& state, const MasterReaderContext& ctx) {
    if (ctx.audio_sock < 0) return false;
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    const ssize_t n = recvfrom(ctx.audio_sock, state.v2m_Buffer.data(), state.v2m_Buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&sender), &len);
    if (n < 0) return false;
    master_datagram(state, ctx, sender, static_cast<int>(n));
    return true;
}

void* send_voice_to_motorola(void*) {
    std::printf("\033[0;33m");
    std::printf("Start Voice to Motorola Pthread\n\n");
    std::printf("\033[0;33m");
    std::printf("\033[0m\033[0m");
    MasterReaderContext ctx;
    ctx.audio_sock = sockets.Local_Repeater_audio_srv_sock;
    ctx.master_ip = peers.master_audio.sin_addr.s_addr;
    ctx.link = &link_state;
    MasterReaderState state;
    for (;;) {
        // A socket that could not be opened, or a failing read, must not burn a core.
        if (!master_reader_turn(state, ctx)) sleep(1);
    }
}

}  // namespace corvane
