// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Multi-byte numbers in packets: big-endian on the Motorola link, little-endian
// in master frames and RDAC packets. W bytes (1..4) at p.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace corvane {

template <std::size_t W>
constexpr uint32_t get_be(const uint8_t* p) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < W; ++i) v = (v << 8) | p[i];
    return v;
}

template <std::size_t W>
constexpr void put_be(uint8_t* p, uint32_t v) {
    for (std::size_t i = 0; i < W; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (W - 1 - i)));
}

template <std::size_t W>
constexpr uint32_t get_le(const uint8_t* p) {
    uint32_t v = 0;
    for (std::size_t i = W; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

template <std::size_t W>
constexpr void put_le(uint8_t* p, uint32_t v) {
    for (std::size_t i = 0; i < W; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fixed bytes of a packet template, written from offset at on.
template <std::size_t N>
constexpr void put_bytes(std::array<uint8_t, N>& p, std::size_t at, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes) p[at++] = b;
}

}  // namespace corvane
