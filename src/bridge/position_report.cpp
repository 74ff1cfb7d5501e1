// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/position_report.hpp"

#include <cstdio>
#include <cstring>

#include "bridge/slot_tag.hpp"
#include "core/byte_order.hpp"
#include "core/sockets.hpp"
#include "core/status_board.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {

namespace {

constexpr int kParseFrom = 64;  // four blocks counted: three stored
constexpr std::size_t kSearchFirst = 5;
constexpr std::size_t kSearchLast = 43;
constexpr int kSecondStop = 11;  // the longitude's full stop, after the latitude's

// Bytes read from a data packet: up to the kind byte, and a block's 16 text bytes.
constexpr std::size_t kMinLength = MOT_PACKET_KIND + 1;
constexpr std::size_t kMinBlockLength = DATA_TEXT + POSITION_BLOCK_LEN;

// Position packet offsets.
constexpr std::size_t kPosPeerDigits = 0;  // six ASCII digits
constexpr std::size_t kPosQ = 6;
constexpr std::size_t kPosDestination = 9;
constexpr std::size_t kPosSource = 25;
constexpr std::size_t kPosLatitude = 43;  // 9 characters
constexpr std::size_t kPosLongitude = 53;  // 9 characters
constexpr std::size_t kPosTwo = 62;
constexpr std::size_t kPosDigit = 63;

int full_stop_of(const PositionCollector& c) {
    for (std::size_t p = kSearchFirst; p <= kSearchLast; ++p)
        if (c.text[p] == '.') return static_cast<int>(p);
    return 0;
}

void copy_text(const PositionCollector& c, int from, std::span<uint8_t> out) {
    std::memcpy(out.data(), c.text.data() + from, out.size());
}

bool passes_check(const PositionCollector& c, int stop) {
    return stop != 0 && c.text[static_cast<std::size_t>(stop)] == '.' &&
           c.text[static_cast<std::size_t>(stop + kSecondStop)] == '.';
}

// The peer ID as six digits. One that does not fit (or reads negative as a
// signed number) keeps the last six digits of its unsigned value, so the
// field never spills into the 'Q'.
void write_peer_digits(std::array<uint8_t, POSITION_PACKET_LEN>& pkt, uint32_t peer) {
    char digits[7];
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(peer % 1000000u));
    std::memcpy(pkt.data() + kPosPeerDigits, digits, 6);
}

void parse(PositionCollector& c, std::span<const uint8_t> packet, int slot) {
    const int stop = full_stop_of(c);
    const ReportLayout layout = report_layout(stop);
    const uint32_t peer = get_be<4>(packet.data() + MOT_PEER_ID);
    if (passes_check(c, stop)) {
        copy_text(c, stop - 5, c.latitude);
        copy_text(c, stop + 5, c.longitude);
        copy_text(c, stop + 16, c.speed);
        ++c.decoded;
        std::printf("[%i]Decoded GPS %s [%d]: LAT(%-9.9s) LONG(%-9.9s) SPEED(%-3.3s) RPT:%i%s\r\n",
                    static_cast<int>(get_be<3>(packet.data() + MOT_SOURCE_ID)), layout.name, stop,
                    reinterpret_cast<const char*>(c.latitude.data()),
                    reinterpret_cast<const char*>(c.longitude.data()),
                    reinterpret_cast<const char*>(c.speed.data()), static_cast<int32_t>(peer),
                    slot_tag(slot));
    }
    auto& pkt = c.position_packet;
    write_peer_digits(pkt, peer);
    pkt[kPosQ] = 'Q';
    std::memcpy(pkt.data() + kPosLatitude, c.latitude.data(), 9);
    std::memcpy(pkt.data() + kPosLongitude, c.longitude.data(), 9);
    pkt[kPosTwo] = '2';
    pkt[kPosDigit] = static_cast<uint8_t>(layout.digit);
}

DataStep store_block(PositionCollector& c, std::span<const uint8_t> packet) {
    if (c.collected == 0) {  // the first block after the header is counted, not stored
        c.collected = static_cast<int>(POSITION_BLOCK_LEN);
        return DataStep::dropped;
    }
    std::memcpy(c.position_packet.data() + kPosDestination, packet.data() + MOT_DESTINATION_ID, 3);
    std::memcpy(c.position_packet.data() + kPosSource, packet.data() + MOT_SOURCE_ID, 3);
    const std::size_t at = static_cast<std::size_t>(c.collected) - POSITION_BLOCK_LEN;
    // A full buffer takes no more text; what it holds is parsed again.
    if (at + POSITION_BLOCK_LEN <= POSITION_TEXT_LEN) {
        std::memcpy(c.text.data() + at, packet.data() + DATA_TEXT, POSITION_BLOCK_LEN);
        c.collected += static_cast<int>(POSITION_BLOCK_LEN);
    }
    return DataStep::stored;
}

// The decoded report as the "Decoded GPS" line shows it: nine characters of
// each coordinate, three of the speed.
void publish_position(StatusBoard& board, const PositionCollector& c, std::span<const uint8_t> packet) {
    char latitude[10] = {}, longitude[10] = {}, speed[4] = {};
    std::memcpy(latitude, c.latitude.data(), 9);
    std::memcpy(longitude, c.longitude.data(), 9);
    std::memcpy(speed, c.speed.data(), 3);
    board.position(data_packet_slot(packet), get_be<3>(packet.data() + MOT_SOURCE_ID),
                   get_be<3>(packet.data() + MOT_DESTINATION_ID), latitude, longitude, speed);
}

}  // namespace

ReportLayout report_layout(int full_stop) {
    switch (full_stop) {
    case 17: return {"Auto Time+Dist", '4'};
    case 19: return {"Manual", '1'};
    case 25: return {"Auto Time", '2'};
    default: return {"unknown", '0'};
    }
}

int data_packet_slot(std::span<const uint8_t> packet) {
    if (packet.size() < kMinLength) return 0;
    return mot_timeslot(packet[MOT_SLOT]);
}

DataStep position_report(PositionCollector& c, std::span<const uint8_t> packet, int slot) {
    if (data_packet_slot(packet) != slot) return DataStep::ignored;
    DataStep step;
    switch (packet[MOT_PACKET_KIND] & 0x3F) {
    case DATA_KIND_HEADER:
        c.collected = 0;
        c.text.fill(0);
        step = DataStep::stored;
        break;
    case DATA_KIND_BLOCK:
        // A block without its text would hand on bytes of an older datagram.
        if (packet.size() < kMinBlockLength) return DataStep::ignored;
        step = store_block(c, packet);
        if (step == DataStep::dropped) return step;
        break;
    default:
        return DataStep::dropped;
    }
    if (c.collected < kParseFrom) return step;
    parse(c, packet, slot);
    return DataStep::parsed;
}

DataStep position_reports(PositionReports& reports, std::span<const uint8_t> packet, PositionCollector** collector) {
    if (collector != nullptr) *collector = nullptr;
    const int slot = data_packet_slot(packet);
    if (!bridges_slot(bridged_timeslots(reports.timeslots), slot)) return DataStep::ignored;
    PositionCollector& c = reports.per_slot[static_cast<std::size_t>(slot - 1)];
    if (collector != nullptr) *collector = &c;
    return position_report(c, packet, slot);
}

bool position_data_hook(PositionReports& reports, std::span<const uint8_t> packet, const ReaderContext& ctx) {
    PositionCollector* collector = nullptr;
    const unsigned decoded_before = [&] {
        const int slot = data_packet_slot(packet);
        return slot == 1 || slot == 2 ? reports.per_slot[static_cast<std::size_t>(slot - 1)].decoded : 0u;
    }();
    const DataStep step = position_reports(reports, packet, &collector);
    if (step == DataStep::parsed && ctx.link->master_online > 0)
        send_to_master(ctx, collector->position_packet.data(), POSITION_PACKET_LEN);
    if (step == DataStep::parsed && ctx.board != nullptr && collector->decoded != decoded_before)
        publish_position(*ctx.board, *collector, packet);
    return step == DataStep::dropped;
}

}  // namespace corvane
