// SPDX-License-Identifier: GPL-2.0-or-later
#include "repeater_data.hpp"

#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/signing.hpp"

namespace corvane::sim {

namespace {

// Offsets shared with the voice packets' header.
constexpr std::size_t kPeer = 1;
constexpr std::size_t kSource = 6;
constexpr std::size_t kDestination = 9;
constexpr std::size_t kSlot = 17;
constexpr std::size_t kKind = 30;  // low six bits
constexpr uint8_t kTimeslot2 = 0x20;

// The text as a C string: printable characters as they are, others escaped.
void quote(const uint8_t* text, std::size_t n, char* out, std::size_t capacity) {
    std::size_t at = 0;
    // The longest escape is four characters plus snprintf's NUL. The loop stops while that much
    // room is still left, so a long text is cut between characters and an escape is never split.
    for (std::size_t i = 0; i < n && at + 5 < capacity; ++i) {
        const uint8_t c = text[i];
        if (c == 0) at += static_cast<std::size_t>(std::snprintf(out + at, capacity - at, "\\0"));
        else if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
            at += static_cast<std::size_t>(std::snprintf(out + at, capacity - at, "\\x%02x", c));
        else out[at++] = static_cast<char>(c);
    }
    out[at] = '\0';
}

}  // namespace

OutgoingReport* start_report(OutgoingReport (&reports)[MAX_REPORTS], const PositionSpec& spec, double now,
                             unsigned number) {
    for (OutgoingReport& r : reports) {
        if (r.active) continue;
        // Clearing the reused entry zeroes text and next, so nothing of an earlier report leaks
        // into this one and sending begins at packet 0.
        r = OutgoingReport{};
        r.active = true;
        r.spec = spec;
        // Whole blocks only: a length of 48 gives 3 blocks, hence 5 packets with the header and
        // the block without text.
        r.blocks = static_cast<int>(position_text(spec, r.text) / POSITION_BLOCK);
        r.number = number;
        r.start = now;
        return &r;
    }
    return nullptr;
}

std::size_t build_data_packet(std::span<uint8_t, DATA_PACKET_LEN> out, const OutgoingReport& r, int index,
                              uint32_t peer_id, const uint8_t* key) {
    // Bytes not set below go out as zero, which also leaves the text area of packets 0 and 1
    // empty.
    std::memset(out.data(), 0, out.size());
    out[0] = OP_DATA;
    put_be<4>(out.data() + kPeer, peer_id);
    put_be<3>(out.data() + kSource, r.spec.src);
    put_be<3>(out.data() + kDestination, r.spec.dst);
    out[kSlot] = r.spec.ts == 2 ? kTimeslot2 : 0;
    out[kKind] = index == 0 ? DATA_HEADER_KIND : DATA_BLOCK_KIND;
    // Text starts at packet 2, so index 3 copies bytes 16..31 of the text.
    if (index >= 2)
        std::memcpy(out.data() + DATA_TEXT_AT, r.text + POSITION_BLOCK * static_cast<std::size_t>(index - 2),
                    POSITION_BLOCK);
    // Signing comes last because the trailer covers the 54 body bytes; its own 10 bytes bring the
    // packet to 64.
    sign_packet(out.data(), static_cast<unsigned>(DATA_BODY), key);
    return DATA_PACKET_LEN;
}

void describe_data(const uint8_t* p, std::size_t len, char* out, std::size_t capacity) {
    // kKind is the highest offset the summary line reads. The short branch still reads the peer
    // ID, so callers must pass at least 5 bytes.
    if (len <= kKind) {
        std::snprintf(out, capacity, "data, peer %u, too short for a data packet", get_be<4>(p + kPeer));
        return;
    }
    const uint8_t kind = p[kKind] & 0x3F;
    const char* name = kind == DATA_HEADER_KIND ? "data header" : kind == DATA_BLOCK_KIND ? "data block" : "data";
    int n = std::snprintf(out, capacity, "%s, peer %u, %u -> %u, ts%d", name, get_be<4>(p + kPeer),
                          get_be<3>(p + kSource), get_be<3>(p + kDestination), (p[kSlot] & kTimeslot2) ? 2 : 1);
    // snprintf returns the length it wanted to write. At capacity or above the line is already
    // cut, and appending at out + n would leave the buffer.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity) return;
    if (kind != DATA_HEADER_KIND && kind != DATA_BLOCK_KIND)
        std::snprintf(out + n, capacity - static_cast<std::size_t>(n), ", packet kind %u", kind);
    else if (kind == DATA_BLOCK_KIND && len >= DATA_BODY) {
        char text[4 * POSITION_BLOCK + 6];  // every byte escaped
        quote(p + DATA_TEXT_AT, POSITION_BLOCK, text, sizeof text);
        std::snprintf(out + n, capacity - static_cast<std::size_t>(n), ", text \"%s\"", text);
    }
}

}  // namespace corvane::sim
