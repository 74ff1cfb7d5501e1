// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the benchmarks share: the key, a console capture, and a pool of signed
// Motorola voice bursts as a repeater sends them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bridge/master_reader.hpp"
#include "core/byte_order.hpp"
#include "motorola/signing.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane::bench {

constexpr std::size_t kPool = 4096;  // inputs cycled through, so no one burst is learnt
constexpr std::array<uint8_t, NETWORK_KEY_LEN> kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr std::array<uint8_t, 4> kBridgeId = {0x00, 0x0C, 0x35, 0x01};

using Vocoder49 = std::array<uint8_t, 49>;

inline Vocoder49 random_vocoder(std::mt19937& rng) {
    Vocoder49 v;
    for (auto& b : v) b = rng() & 1;
    return v;
}

// stdout goes to a scratch file while a benchmark runs, so that the reader's
// log lines neither reach the console nor hide a line printed in the loop.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        if (file_ != nullptr) dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
        if (file_ != nullptr) std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    long bytes() const {
        std::fflush(stdout);
        struct stat st {};
        return file_ != nullptr && fstat(fileno(file_), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

struct MotorolaPacket {
    std::array<uint8_t, VOICE_BURST_E_LEN> bytes{};
    std::size_t len = 0;
    std::array<Vocoder49, 3> voice{};
};

// Signed bursts A..F as a repeater sends them: each superframe another call's
// IDs, every packet new vocoder bits and the next packet number.
inline std::vector<MotorolaPacket> motorola_pool() {
    static constexpr std::array<const uint8_t*, 6> kTemplates = {Voice_zovu_A.data(), Voice_zovu_B.data(),
                                                                 Voice_zovu_C.data(), Voice_zovu_D.data(),
                                                                 Voice_zovu_E.data(), Voice_zovu_F.data()};
    static constexpr std::array<std::size_t, 6> kBodies = {VOICE_BURST_A_BODY, VOICE_BURST_BODY,
                                                           VOICE_BURST_BODY,   VOICE_BURST_BODY,
                                                           VOICE_BURST_E_BODY, VOICE_BURST_BODY};
    std::mt19937 rng(2024);
    std::vector<MotorolaPacket> pool(kPool);
    uint32_t source = 0;
    uint32_t destination = 0;
    for (std::size_t i = 0; i < kPool; ++i) {
        const std::size_t k = i % 6;
        if (k == 0) {
            source = rng() & 0xFFFFFF;
            destination = rng() & 0xFFFFFF;
        }
        auto& p = pool[i];
        p.len = kBodies[k] + TRAILER_LEN;
        std::copy_n(kTemplates[k], p.len, p.bytes.begin());
        set_mot_peer_id(p.bytes, get_be<4>(kBridgeId.data()));
        set_mot_source_id(p.bytes, source);
        set_mot_destination_id(p.bytes, destination);
        set_mot_packet_number(p.bytes, static_cast<uint16_t>(i + 1));
        set_mot_timestamp(p.bytes, MOT_TIME_START + MOT_TIME_STEP * static_cast<uint32_t>(i));
        for (unsigned n = 0; n < 3; ++n) {
            p.voice[n] = random_vocoder(rng);
            std::array<uint8_t, 50> slot{};
            std::copy(p.voice[n].begin(), p.voice[n].end(), slot.begin());
            set_mot_vocoder_slot(p.bytes, n, slot);
        }
        sign_packet(p.bytes.data(), static_cast<unsigned>(kBodies[k]), kKey.data());
    }
    return pool;
}

}  // namespace corvane::bench
