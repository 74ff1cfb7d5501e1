// SPDX-License-Identifier: GPL-2.0-or-later
// AMBE+2 FEC coding and decoding, over pools of different frames so that neither the branch
// predictor nor the caches see one input over and over.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "dmr/AMBEplus2_33.hpp"

namespace corvane {
namespace {

constexpr size_t POOL = 4096;  // a power of two
using Voice = std::array<uint8_t, 49>;
using Frame = std::array<uint8_t, 72>;

std::vector<Voice> voice_pool() {
    std::mt19937 rng(42);
    std::vector<Voice> pool(POOL);
    for (auto& v : pool)
        for (auto& e : v) e = rng() & 1;
    return pool;
}

// Frames of the voice pool coded in `order`, optionally with three flipped bits in each Golay codeword.
std::vector<Frame> frame_pool(bool with_errors, uint8_t order) {
    init_Golay_23_12();
    std::mt19937 rng(43);
    std::vector<Frame> pool(POOL);
    const auto voices = voice_pool();
    for (size_t i = 0; i < POOL; ++i) {
        codiere_AMBEplus2_33(pool[i].data(), order, voices[i].data());
        if (!with_errors) continue;
        // Sequence bits 0..22 are A codeword bits 23..1, 24..46 the B codeword; in the
        // plain order sequence bit n sits at position 4*(n mod 18) + n/18.
        for (unsigned first : {0u, 24u}) {
            uint32_t chosen = 0;
            while (__builtin_popcount(chosen) < 3) chosen |= 1u << (rng() % 23);
            for (unsigned k = 0; k < 23; ++k)
                if ((chosen >> k) & 1) {
                    const unsigned n = first + k;
                    pool[i][4 * (n % 18) + n / 18] ^= 1;
                }
        }
    }
    return pool;
}

// Whether every frame of `frames` decodes to its voice of the pool with `errors`
// corrected bits, so a benchmark measures the decode its name says.
bool decodes_to_pool(const std::vector<Frame>& frames, uint8_t order, unsigned errors) {
    const auto voices = voice_pool();
    for (size_t i = 0; i < POOL; ++i) {
        Frame work = frames[i];
        Voice out{};
        uint8_t err_a = 0, err_b = 0;
        decodiere_AMBEplus2_33(work.data(), &err_a, &err_b, order, out.data());
        if (out != voices[i] || unsigned{err_a} + err_b != errors) return false;
    }
    return true;
}

void BM_codiere(benchmark::State& state, uint8_t order) {
    init_Golay_23_12();
    const auto voices = voice_pool();
    std::vector<Frame> coded(POOL);
    for (size_t i = 0; i < POOL; ++i) codiere_AMBEplus2_33(coded[i].data(), order, voices[i].data());
    if (!decodes_to_pool(coded, order, 0)) {
        state.SkipWithError("the coded frames do not decode to the voice coded");
        return;
    }
    Frame out;
    size_t i = 0;
    for (auto _ : state) {
        codiere_AMBEplus2_33(out.data(), order, voices[i++ & (POOL - 1)].data());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void BM_decodiere(benchmark::State& state, bool with_errors, uint8_t order) {
    const auto frames = frame_pool(with_errors && order == 2, order);
    if (with_errors && order != 2) {
        state.SkipWithError("errors are placed in the plain order only");
        return;
    }
    if (!decodes_to_pool(frames, order, with_errors ? 6 : 0)) {
        state.SkipWithError("a frame does not decode to its voice with the errors placed");
        return;
    }
    Frame work;
    Voice out;
    uint8_t err_a = 0, err_b = 0;
    size_t i = 0;
    unsigned total = 0;
    for (auto _ : state) {
        // The decoder rewrites its frame, so it works on a copy (72 bytes, a few ns).
        work = frames[i++ & (POOL - 1)];
        decodiere_AMBEplus2_33(work.data(), &err_a, &err_b, order, out.data());
        total += err_a + err_b;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["errors_per_frame"] =
        benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_codiere, plain, 2);
BENCHMARK_CAPTURE(BM_codiere, interleaved, 1);
BENCHMARK_CAPTURE(BM_decodiere, clean_plain, false, 2);
BENCHMARK_CAPTURE(BM_decodiere, errors_3A_3B_plain, true, 2);
BENCHMARK_CAPTURE(BM_decodiere, clean_interleaved, false, 1);

}  // namespace
}  // namespace corvane
