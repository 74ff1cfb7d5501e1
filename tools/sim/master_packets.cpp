// SPDX-License-Identifier: GPL-2.0-or-later
#include "master_packets.hpp"

#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"

namespace corvane::sim {

namespace {

// Builds the RDAC acknowledgement and turns datagrams that reach the master's two ports into one
// line of log text. The two port functions choose the reader by length, and the readers then take
// fields at fixed offsets, so whoever calls a reader directly must have checked the length first.
// A position packet is first read into a PositionPacket and then described from it, so the fields
// can also be used without the text. Output goes to the caller's buffer, cut to its capacity.
constexpr std::size_t kVoiceFrame = 72;

// Position packet: where its fields lie; every other byte is zero.
constexpr std::size_t kPosPeer = 0;
constexpr std::size_t kPosQ = 6;
constexpr std::size_t kPosDst = 9;
constexpr std::size_t kPosSrc = 25;
constexpr std::size_t kPosLat = 43;
constexpr std::size_t kPosLon = 53;
constexpr std::size_t kPosTwo = 62;
constexpr std::size_t kPosMode = 63;
constexpr std::size_t kCoordinate = 9;

// The fields cover 33 of the 66 bytes: 0..6, 9..11, 25..27, 43..51, 53..61, 62 and 63. Byte 52,
// between latitude and longitude, is therefore one of those that must be zero.
bool position_field(std::size_t i) {
    return i < kPosQ + 1 || (i >= kPosDst && i < kPosDst + 3) || (i >= kPosSrc && i < kPosSrc + 3) ||
           (i >= kPosLat && i < kPosLat + kCoordinate) || (i >= kPosLon && i < kPosLon + kCoordinate) ||
           i == kPosTwo || i == kPosMode;
}

// Characters of a text field, non-printable ones as '?'.
void printable(const uint8_t* p, std::size_t n, char* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
    // out needs n + 1 bytes: the six peer digits go into char[7], the nine-character coordinates
    // into char[10].
    out[n] = '\0';
}

const char* report_mode_name(uint8_t digit) {
    // Takes the ASCII character, not a number, so a zero byte ends in the default case.
    switch (digit) {
    case '4': return "Auto Time+Dist";
    case '1': return "Manual";
    case '2': return "Auto Time";
    case '0': return "unknown";
    default: return "no report mode";
    }
}

// A UTF-16LE text field as plain characters (non-ASCII units shown as '?').
void text16(const uint8_t* p, std::size_t units, char* out, std::size_t capacity) {
    std::size_t i = 0;
    // Stops at the field's end, at a zero unit or when one byte is left for the terminator;
    // capacity must be at least 1.
    for (; i < units && i + 1 < capacity; ++i) {
        // Low byte first: 0x41 0x00 gives 'A', while 0xE4 0x00 is above 0x7F and gives '?'.
        const unsigned unit = p[2 * i] | (p[2 * i + 1] << 8);
        if (unit == 0) break;
        out[i] = unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    out[i] = '\0';
}

void describe_rdac_first(const uint8_t* p, char* out, std::size_t capacity) {
    char version[17], firmware[17], call[17], model[33], serial[17];
    // Each unit takes two bytes, so the five fields lie end to end: 24 + 32 = 56, and so on up to
    // byte 215.
    text16(p + 24, 16, version, sizeof version);
    text16(p + 56, 16, firmware, sizeof firmware);
    text16(p + 88, 16, call, sizeof call);
    text16(p + 120, 32, model, sizeof model);
    text16(p + 184, 16, serial, sizeof serial);
    std::snprintf(out, capacity,
                  "RDAC identification 1/2: call \"%s\", firmware \"%s\", model \"%s\", version \"%s\", "
                  "serial \"%s\", repeater ID %u",
                  call, firmware, model, version, serial, get_le<4>(p + 18));
}

void describe_rdac_second(const uint8_t* p, char* out, std::size_t capacity) {
    char call[17];
    text16(p + 37, 16, call, sizeof call);
    // Only three bytes form this ID; the fourth, p[21], is printed separately as the peer ID byte.
    const uint32_t id = p[18] | (p[19] << 8) | (p[20] << 16);
    std::snprintf(out, capacity,
                  "RDAC identification 2/2: call \"%s\", DMR ID %u, peer ID byte %u, tx %d Hz, rx %d Hz", call, id,
                  p[21], static_cast<int32_t>(get_le<4>(p + 29)), static_cast<int32_t>(get_le<4>(p + 33)));
}

}  // namespace

std::size_t build_rdac_ack(std::span<uint8_t> out) {
    // The bytes not listed are zero, which fills the array up to RDAC_ACK_BYTES.
    static constexpr uint8_t ack[RDAC_ACK_BYTES] = {0x7E, 0x04, 0x00, 0x00, 0x10, 0x20, 0x00, 0x05, 0x00, 0x18};
    if (out.size() < sizeof ack) return 0;
    std::memcpy(out.data(), ack, sizeof ack);
    return sizeof ack;
}

void describe_audio_port(const uint8_t* p, std::size_t len, char* out, std::size_t capacity) {
    // The length is tested before p[0] is read, so an empty datagram is not touched and ends up as
    // unexpected.
    if (len == 1 && p[0] == 0x41)
        std::snprintf(out, capacity, "login or keep-alive \"A\"");
    else if (len == 1)
        std::snprintf(out, capacity, "one-byte datagram 0x%02x", p[0]);
    else if (len == kVoiceFrame)
        std::snprintf(out, capacity, "voice frame");
    else if (len == POSITION_PACKET_LEN)
        describe_position_packet(read_position_packet(p), out, capacity);
    else
        std::snprintf(out, capacity, "unexpected %zu-byte datagram", len);
}

PositionPacket read_position_packet(const uint8_t* p) {
    PositionPacket pos;
    printable(p + kPosPeer, 6, pos.peer);
    pos.q = p[kPosQ];
    pos.dst = get_be<3>(p + kPosDst);
    pos.src = get_be<3>(p + kPosSrc);
    printable(p + kPosLat, kCoordinate, pos.lat);
    printable(p + kPosLon, kCoordinate, pos.lon);
    pos.two = p[kPosTwo];
    pos.mode = p[kPosMode];
    // Counts nonzero bytes outside the fields; one is enough for the "NOT ZERO" text.
    for (std::size_t i = 0; i < POSITION_PACKET_LEN; ++i)
        if (!position_field(i) && p[i] != 0) ++pos.stray;
    return pos;
}

void describe_position_packet(const PositionPacket& pos, char* out, std::size_t capacity) {
    // Replaces an unprintable mode byte so that it cannot spoil the log line; the name is still
    // looked up from the raw byte.
    const char mode = pos.mode >= 0x20 && pos.mode < 0x7F ? static_cast<char>(pos.mode) : '?';
    std::snprintf(out, capacity,
                  "position packet: peer \"%s\"%s, %u -> %u, lat \"%s\", lon \"%s\"%s, mode '%c' (%s), %s",
                  pos.peer, pos.q == 'Q' ? "" : ", NO 'Q'", pos.src, pos.dst, pos.lat, pos.lon,
                  pos.two == '2' ? "" : ", NO '2'", mode, report_mode_name(pos.mode),
                  pos.stray == 0 ? "other bytes zero" : "OTHER BYTES NOT ZERO");
}

void describe_rdac_port(const uint8_t* p, std::size_t len, char* out, std::size_t capacity) {
    if (len == RDAC_FIRST_LEN)
        describe_rdac_first(p, out, capacity);
    else if (len == RDAC_SECOND_LEN)
        describe_rdac_second(p, out, capacity);
    else
        std::snprintf(out, capacity, "unexpected %zu-byte datagram", len);
}

}  // namespace corvane::sim
