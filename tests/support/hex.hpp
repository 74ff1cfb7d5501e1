// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Hex text for test expectations: bytes two digits each, bit arrays four
// entries per digit (entry 0 the most significant bit of the first digit).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

inline std::string to_hex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Empty when the text holds anything but hex digit pairs.
inline std::vector<uint8_t> from_hex(std::string_view text) {
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> out;
    if (text.size() % 2 != 0) return out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

template <std::size_t N>
std::array<uint8_t, N> from_hex_array(std::string_view text) {
    std::array<uint8_t, N> out{};
    const auto bytes = from_hex(text);
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i) out[i] = bytes[i];
    return out;
}

inline std::string bits_to_hex(std::span<const uint8_t> bits) {
    std::string out;
    for (std::size_t i = 0; i + 4 <= bits.size(); i += 4)
        out += "0123456789abcdef"[bits[i] << 3 | bits[i + 1] << 2 | bits[i + 2] << 1 | bits[i + 3]];
    return out;
}

}  // namespace corvane::test
