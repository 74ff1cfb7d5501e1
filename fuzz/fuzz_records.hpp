// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Input layout shared by the stateful targets and the seed generator: a
// sequence of datagrams, each one control byte, one length byte and that many
// bytes (fewer when the input ends first). A crashing input thus replays the
// whole exchange that led to it, not only its last datagram.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::fuzz {

struct Record {
    uint8_t control = 0;
    std::span<const uint8_t> bytes;
};

class RecordReader {
public:
    RecordReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool next(Record& r) {
        if (at_ + 2 > size_) return false;
        r.control = data_[at_];
        const std::size_t len = std::min<std::size_t>(data_[at_ + 1], size_ - at_ - 2);
        r.bytes = std::span<const uint8_t>(data_ + at_ + 2, len);
        at_ += 2 + len;
        return true;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Control bits of fuzz_link_reader_signed.
namespace link_control {
inline constexpr uint8_t kFromRepeater = 0x01;   // else from another peer
inline constexpr uint8_t kUnsigned = 0x02;       // fails the trailer check
inline constexpr uint8_t kKeepAliveStep = 0x04;  // after the datagram
inline constexpr uint8_t kLoggedIn = 0x08;       // at the master, while it is handled
inline constexpr uint8_t kRepeaterLost = 0x10;   // liveness counted down to 0
inline constexpr uint8_t kMinutePasses = 0x20;   // first
}  // namespace link_control

// Control bits of fuzz_master_reader: the sender, and in bits 1..3 how far the
// clock moves first (an index into that target's steps).
namespace master_control {
inline constexpr uint8_t kFromStranger = 0x01;
constexpr uint8_t step(uint8_t control) { return (control >> 1) & 7; }
constexpr uint8_t with_step(uint8_t index) { return static_cast<uint8_t>(index << 1); }
}  // namespace master_control

// One input through a stateful harness: each record, in order, to its datagram().
template <class Harness>
int feed_records(Harness& h, const uint8_t* data, std::size_t size) {
    RecordReader in(data, size);
    Record r;
    while (in.next(r)) h.datagram(r);
    return 0;
}

// The test network key of the harnesses and their seeds.
inline constexpr uint8_t kFuzzKey[20] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                         0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05};

}  // namespace corvane::fuzz
