// SPDX-License-Identifier: GPL-2.0-or-later
#include "master/rdac.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "core/config.hpp"
#include "core/heartbeat.hpp"
#include "core/log_priority.hpp"
#include "core/monotonic.hpp"
#include "core/sockets.hpp"
#include "core/terminal.hpp"
#include "core/version.hpp"
#include "core/wakeup.hpp"

namespace corvane {

namespace {

// Builds the two identification packets once, then sends them as a pair on a timer. repeater_rdac
// alternates between rdac_turn, which sends, schedules and reads, and rdac_wait, which sleeps
// until input or the time the turn asked for. Start_rdac in the shared link state drives the
// series: above 0 it lets a pause begin, and an acknowledgement taken or the last send sets it to
// 0. RdacState carries the running pause and an early acknowledgement from one turn to the next.
constexpr int32_t kLastSend = 4;

// Byte offsets of the text fields. A unit takes two bytes, so 16 units from 24 end at 56, where
// the next field begins.
constexpr std::size_t kFirmwareText = 24;
constexpr std::size_t kFirmware = 56;
constexpr std::size_t kCall225 = 88;
constexpr std::size_t kModel = 120;
constexpr std::size_t kSerial = 184;
constexpr std::size_t kCall71 = 37;
constexpr std::size_t kUnits16 = 16;

// Text fields are UTF-16LE: one unit per character, high byte 0, zero units after.
template <std::size_t N>
constexpr void put_text(std::array<uint8_t, N>& p, std::size_t at, const char* text, std::size_t units) {
    // A field that does not fit is left untouched. At 37 in 71 bytes there is room for (71 - 37) /
    // 2 = 17 units, so 16 pass.
    if (at > N || units > (N - at) / 2) return;
    std::size_t i = 0;
    for (; i < units && text[i] != '\0'; ++i) {
        p[at + 2 * i] = static_cast<uint8_t>(text[i]);
        p[at + 2 * i + 1] = 0;
    }
    // Clears the rest of the field, so a shorter text leaves nothing of an older one; a text that
    // fills it gets no zero unit.
    for (; i < units; ++i) p[at + 2 * i] = p[at + 2 * i + 1] = 0;
}

constexpr std::array<uint8_t, RDAC225_LEN> make_rdac225() {
    std::array<uint8_t, RDAC225_LEN> p{};
    put_bytes(p, 0, {0x7E, 0x04, 0x00, 0x00, 0x10, 0x20, 0x00, 0x03, 0x00, 0xE1});
    put_bytes(p, 10, {0x56, 0xC9, 0x02, 0xD4, 0x82, 0xCE});
    put_le<4>(p.data() + 18, RDAC_REPEATER_ID);
    put_bytes(p, 22, {0x02, 0x00});
    put_text(p, kFirmwareText, "D5.05.09.005", kUnits16);
    put_text(p, kModel, "RD965-000G0000-001000-U1-0-B", 32);
    put_text(p, kSerial, RDAC_SERIAL, kUnits16);
    put_le<4>(p.data() + 216, RDAC_REPEATER_ID);
    put_bytes(p, 220, {0x01, 0x00, 0x00, 0x7D, 0x03});
    return p;
}

constexpr std::array<uint8_t, RDAC71_LEN> make_rdac71() {
    std::array<uint8_t, RDAC71_LEN> p{};
    put_bytes(p, 0, {0x7E, 0x04, 0x00, 0x00, 0x10, 0x20, 0x00, 0x04, 0x00, 0x47});
    put_bytes(p, 10, {0x69, 0x5A, 0x02, 0xD4, 0x82, 0x34});
    put_bytes(p, 22, {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    put_bytes(p, 69, {0xE8, 0x03});
    return p;
}

}  // namespace

const std::array<uint8_t, RDAC225_LEN> rdac225_template = make_rdac225();
const std::array<uint8_t, RDAC71_LEN> rdac71_template = make_rdac71();

RdacPackets complete_rdac(const Config& cfg, const char* firmware) {
    RdacPackets out{rdac225_template, rdac71_template};
    put_text(out.rdac225, kCall225, cfg.RptrCall, kUnits16);
    put_text(out.rdac225, kFirmware, firmware, 12);
    // Replaces only the first five characters, so RD965-000G0000... becomes MotGw-000G0000...; the
    // high bytes are already 0. RptrModel must have at least five characters.
    for (std::size_t i = 0; i < 5; ++i) out.rdac225[kModel + 2 * i] = static_cast<uint8_t>(RptrModel[i]);
    put_text(out.rdac71, kCall71, cfg.RptrCall, kUnits16);
    std::memcpy(out.rdac71.data() + 18, cfg.MyBridgeID, 4);
    // Must follow the copy: it overwrites bytes 18..20, so only the fourth byte of MyBridgeID
    // stays, at 21.
    put_le<3>(out.rdac71.data() + 18, cfg.RptrID);
    put_le<4>(out.rdac71.data() + 33, static_cast<uint32_t>(cfg.RptrQRGrx));
    put_le<4>(out.rdac71.data() + 29, static_cast<uint32_t>(cfg.RptrQRGtx));
    return out;
}

namespace {

int64_t seconds_of(int64_t us) { return us / 1'000'000; }

// Its line is one a datagram, and a UDP source address is easily forged: at
// most LineLimit::PER_SECOND a second, like the 62005 listener's.
void take_acknowledgement(RdacState& state, const RdacContext& ctx, int64_t now_us) {
    // While the master is not online the acknowledgement is dropped and the series goes on.
    if (ctx.link->master_online <= 0) return;
    ctx.link->Start_rdac = 0;
    if (state.lines.take(seconds_of(now_us))) std::printf("Local_Repeater_rdac \n");
    if (ctx.board != nullptr) ctx.board->rdac_acknowledgement();
}

// Reads what waits on 62007; false when the batch was cut short.
bool read_datagrams(RdacState& state, const RdacContext& ctx, int64_t now_us) {
    // Reporting a cut batch here would make the loop turn again without sleeping.
    if (ctx.rdac_sock < 0) return true;
    for (int i = 0; i < RDAC_READS_PER_TURN; ++i) {
        // Larger than an acknowledgement, so a longer datagram shows a length other than 24
        // instead of being cut to fit.
        uint8_t buffer[300];
        sockaddr_in sender{};
        socklen_t len = sizeof sender;
        const ssize_t n = recvfrom(ctx.rdac_sock, buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &len);
        if (n < 0) return true;
        if (n != static_cast<ssize_t>(RDAC_ACK_LEN) || !from_master(sender.sin_addr.s_addr, ctx.master_ip, ctx.master))
            continue;
        if (state.pair_due_us != NO_DEADLINE)
            state.ack_waiting = true;
        else
            take_acknowledgement(state, ctx, now_us);
    }
    // All reads were used before the queue proved empty; datagrams that were passed over count
    // too.
    return false;
}

}  // namespace

int64_t rdac_turn(const RdacPackets& packets, RdacState& state, const RdacContext& ctx, int64_t now_us) {
    LinkState& link = *ctx.link;
    if (state.pair_due_us != NO_DEADLINE && now_us >= state.pair_due_us) {
        state.pair_due_us = NO_DEADLINE;
        std::printf("Local_Repeater_rdac %i\n", state.counter);
        sockaddr_in to{};
        if (master_destination(ctx.master_rdac, ctx.master, to)) {
            send_datagram(ctx.audio_sock, to, packets.rdac225.data(), packets.rdac225.size());
            send_datagram(ctx.audio_sock, to, packets.rdac71.data(), packets.rdac71.size());
        }
        if (state.ack_waiting) {
            state.ack_waiting = false;
            take_acknowledgement(state, ctx, now_us);
        }
    }
    if (state.pair_due_us == NO_DEADLINE && link.Start_rdac > 0) {
        int32_t counter = ++link.Start_rdac;
        if (counter > kLastSend) {
            counter = 0;
            link.Start_rdac = 0;
        }
        state.counter = counter;
        state.pair_due_us = now_us + RDAC_PAIR_GAP_US;
    }
    const bool all_read = read_datagrams(state, ctx, now_us);
    if (const unsigned n = state.lines.summary(seconds_of(now_us)); n > 0)
        log_line(Severity::warning, "%u more datagrams on 62007 not logged\n", n);
    if (!all_read) return now_us;  // more may wait: come back at once
    return state.pair_due_us;
}

bool rdac_wait(const RdacContext& ctx, int64_t next_us) {
    if (ctx.wake_fd < 0) {
        // No descriptor can report a login here, so the sleep is capped; an earlier next_us
        // stands.
        const int64_t cap = monotonic_now_us() + RDAC_IDLE_POLL_US;
        if (next_us == NO_DEADLINE || next_us > cap) next_us = cap;
    }
    // A login that lands before poll() leaves wake_fd readable, so it is never missed.
    pollfd p[2] = {{ctx.rdac_sock, POLLIN, 0}, {ctx.wake_fd, POLLIN, 0}};
    if (wait_until(p, next_us) <= 0) return false;
    // Left readable, the descriptor would end each later wait at once.
    if ((p[1].revents & POLLIN) != 0) wakeup_drain(ctx.wake_fd);
    return true;
}

// Packets, sockets and the fallback address are fixed when the thread starts; the link state and
// master address are reached through pointers, so later changes count.
void* repeater_rdac(void*) {
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("Start Repeater RDAC  Modul  V1.01\n");
    std::printf("%s", ansi("\033[0m"));
    const RdacPackets packets = complete_rdac(config, RptrFw);
    RdacContext ctx;
    ctx.audio_sock = sockets.Local_Repeater_audio_srv_sock;
    ctx.rdac_sock = sockets.Local_Repeater_rdac_srv_sock;
    ctx.master_rdac = peers.master_rdac;
    ctx.master_ip = peers.master_rdac.sin_addr.s_addr;
    ctx.master = &master_address;
    ctx.link = &link_state;
    ctx.wake_fd = rdac_wakeup_fd();
    ctx.board = &status_board;
    RdacState state;
    for (;;) {
        const int64_t now = monotonic_now_us();
        heartbeats.stamp(Worker::rdac, now);
        // A turn before a pair is due only reads what waits: the bound costs nothing else.
        rdac_wait(ctx, bounded_deadline(rdac_turn(packets, state, ctx, now), monotonic_now_us()));
    }
}

}  // namespace corvane
