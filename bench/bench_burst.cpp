// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-burst work of both voice directions, over pools of different inputs so
// the branch predictor cannot learn one burst.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dmr/AMBEplus2_33.hpp"
#include "dmr/bit_array.hpp"
#include "dmr/decode48bit.hpp"
#include "master/voice_frame.hpp"

namespace corvane {
namespace {

constexpr std::size_t kPool = 4096;

struct MotorolaBurst {
    std::array<uint8_t, 19> slots;  // packet bytes 33..51: three 50-bit vocoder slots
    uint8_t dest[3];
    uint8_t src[3];
    int burst_index;  // 1..6 = A..F
};

std::vector<MotorolaBurst> motorola_pool() {
    std::mt19937 rng(7);
    std::vector<MotorolaBurst> pool(kPool);
    for (std::size_t i = 0; i < kPool; ++i) {
        for (auto& b : pool[i].slots) b = static_cast<uint8_t>(rng());
        pool[i].slots[18] &= 0xFC;
        for (int j = 0; j < 3; ++j) {
            pool[i].dest[j] = static_cast<uint8_t>(rng());
            pool[i].src[j] = static_cast<uint8_t>(rng());
        }
        pool[i].burst_index = static_cast<int>(i % 6) + 1;
    }
    return pool;
}

// Motorola burst -> master frame: payload unpack, embedded LC, three encodes, pack.
void to_master(const MotorolaBurst& in, VoiceFrame& frame) {
    frame = *voice_burst_templates[in.burst_index - 1];
    std::array<uint8_t, 264> bits;
    payload_to_burst_bits(frame, bits);
    static constexpr uint8_t kCtrl[3] = {0, 0, 0};
    std::array<uint8_t, 128> lc;
    encode_MultiBlockEmbeddedLC(kCtrl, in.dest, in.src, lc.data());
    if (in.burst_index >= 2 && in.burst_index <= 5)
        put_embedded_bits(bits, std::span<const uint8_t, 32>(lc.data() + 32 * (in.burst_index - 2), 32));
    std::array<uint8_t, 152> vocoder;
    spread_bits(in.slots.data(), 0, 152, vocoder.data());
    std::array<uint8_t, 72> fec;
    for (unsigned k = 0; k < 3; ++k) {
        codiere_AMBEplus2_33(fec.data(), 2, vocoder.data() + 50 * k);
        put_vocoder_fec_frame(bits, k, fec);
    }
    burst_bits_to_payload(bits, frame);
}

struct MasterSide {
    EmbeddedLcCollector collector;
    std::array<uint8_t, 50> out[3];
    uint8_t ctrl[3], dest[3], src[3];
};

// Master frame -> Motorola vocoder frames: unpack, three decodes, EMB, collector.
int from_master(const VoiceFrame& frame, int burst_index, MasterSide& side) {
    std::array<uint8_t, 264> bits;
    payload_to_burst_bits(frame, bits);
    std::array<uint8_t, 72> fec;
    int errors = 0;
    for (unsigned k = 0; k < 3; ++k) {
        get_vocoder_fec_frame(bits, k, fec);
        uint8_t a = 0;
        uint8_t b = 0;
        decodiere_AMBEplus2_33(fec.data(), &a, &b, 2, side.out[k].data());
        errors += a + b;
    }
    if (burst_index >= 2 && burst_index <= 5) {
        std::array<uint8_t, 48> field;
        get_middle_field(bits, field);
        uint8_t emb[16];
        const int lcss = EMBdecode(field.data(), emb);
        if (lcss >= 0) errors += addData(side.collector, field.data() + 8, lcss, side.ctrl, side.dest, side.src);
    }
    return errors;
}

// Whether the frame made of `in` decodes back to the vocoder bits of its slots.
bool decodes_back(const MotorolaBurst& in, const VoiceFrame& frame) {
    std::array<uint8_t, 152> vocoder;
    spread_bits(in.slots.data(), 0, 152, vocoder.data());
    MasterSide side;
    from_master(frame, in.burst_index, side);
    for (unsigned k = 0; k < 3; ++k)
        if (!std::equal(side.out[k].begin(), side.out[k].begin() + 49, vocoder.begin() + 50 * k)) return false;
    return true;
}

void BM_MotorolaToMasterBurst(benchmark::State& state) {
    init_Golay_23_12();
    const auto pool = motorola_pool();
    VoiceFrame frame{};
    for (const MotorolaBurst& b : pool) {
        to_master(b, frame);
        if (!decodes_back(b, frame)) {
            state.SkipWithError("a converted burst does not decode to the bits it was made of");
            return;
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        to_master(pool[i], frame);
        benchmark::DoNotOptimize(frame);
        i = (i + 1) % kPool;
    }
}
BENCHMARK(BM_MotorolaToMasterBurst);

void BM_MasterToMotorolaBurst(benchmark::State& state) {
    init_Golay_23_12();
    const auto pool = motorola_pool();
    // Frames as a master sends them, cycling B, C, D, E so the collector completes blocks,
    // with a bit error in the first vocoder frame of each.
    std::vector<VoiceFrame> frames(kPool);
    std::vector<int> index(kPool);
    std::mt19937 rng(11);
    for (std::size_t i = 0; i < kPool; ++i) {
        MotorolaBurst b = pool[i];
        const MotorolaBurst& first = pool[i - i % 4];  // one call's IDs per block of four
        for (int j = 0; j < 3; ++j) {
            b.dest[j] = first.dest[j];
            b.src[j] = first.src[j];
        }
        b.burst_index = static_cast<int>(i % 4) + 2;
        to_master(b, frames[i]);
        index[i] = b.burst_index;
        if (!decodes_back(b, frames[i])) {
            state.SkipWithError("a frame as sent does not decode to the bits it was made of");
            return;
        }
        frames[i][26 + rng() % 9] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    MasterSide side;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(from_master(frames[i], index[i], side));
        benchmark::DoNotOptimize(side.out);
        i = (i + 1) % kPool;
    }
}
BENCHMARK(BM_MasterToMotorolaBurst);

}  // namespace
}  // namespace corvane
