// SPDX-License-Identifier: GPL-2.0-or-later
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dmr/embedded_lc.hpp"

namespace {

using corvane::EmbeddedLcCollector;

// Many different calls, so that neither the caches nor the branch predictor settle on one.
constexpr size_t POOL = 4096;

struct Ids {
    std::array<uint8_t, 3> dest, src;
};

// The fixed seed gives the same IDs on every run and in both benchmarks, so timings compare like
// with like.
std::vector<Ids> random_ids() {
    std::mt19937 rng(4242);
    std::vector<Ids> pool(POOL);
    for (auto& ids : pool)
        for (int i = 0; i < 3; ++i) {
            ids.dest[i] = static_cast<uint8_t>(rng());
            ids.src[i] = static_cast<uint8_t>(rng());
        }
    return pool;
}

// Entry k goes with elements 32*k to 32*k+31 of a block: 1 marks the first fragment, 3 a
// continuation and 2 the last, so the order must follow the bursts.
constexpr int LCSS[4] = {1, 3, 3, 2};  // bursts B..E

// Whether the four fragments of `block` give back the IDs it was encoded from.
bool block_gives(const std::array<uint8_t, 128>& block, const Ids& ids) {
    // A new collector for each check, so no fragment of an earlier block can contribute to the
    // result.
    EmbeddedLcCollector collector;
    uint8_t ctrl[3], dest[3], src[3];
    int result = 0;
    // Each call overwrites result, so what counts is the return for the fourth fragment, where 1
    // means the block completed.
    for (int k = 0; k < 4; ++k) result = corvane::addData(collector, block.data() + 32 * k, LCSS[k], ctrl, dest, src);
    return result == 1 && std::equal(dest, dest + 3, ids.dest.begin()) && std::equal(src, src + 3, ids.src.begin());
}

void BM_EncodeMultiBlockEmbeddedLC(benchmark::State& state) {
    const auto pool = random_ids();
    const uint8_t ctrl[3] = {0, 0, 0};
    std::array<uint8_t, 128> out{};
    // One round trip on the first IDs before timing starts; the output of the timed loop itself is
    // not checked.
    corvane::encode_MultiBlockEmbeddedLC(ctrl, pool[0].dest.data(), pool[0].src.data(), out.data());
    if (!block_gives(out, pool[0])) {
        state.SkipWithError("the encoded block does not decode to its IDs");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const Ids& ids = pool[i++ % POOL];
        corvane::encode_MultiBlockEmbeddedLC(ctrl, ids.dest.data(), ids.src.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeMultiBlockEmbeddedLC);

// Bursts B to E of one superframe: four fragments, the last one decoding the block.
void BM_AddDataFullBlock(benchmark::State& state) {
    const auto pool = random_ids();
    const uint8_t ctrl[3] = {0, 0, 0};
    // Encoded ahead of the loop so that only decoding is timed; blocks[k] belongs to pool[k],
    // which the final check relies on.
    std::vector<std::array<uint8_t, 128>> blocks(POOL);
    for (size_t k = 0; k < POOL; ++k)
        corvane::encode_MultiBlockEmbeddedLC(ctrl, pool[k].dest.data(), pool[k].src.data(), blocks[k].data());

    // Shared by all iterations, so each block must be collected correctly straight after the one
    // before it.
    EmbeddedLcCollector collector;
    uint8_t ctrl_out[3], dest_out[3], src_out[3];
    size_t i = 0;
    int64_t decoded = 0;  // blocks that completed and checked
    for (auto _ : state) {
        const auto& block = blocks[i++ % POOL];
        int result = 0;
        for (int k = 0; k < 4; ++k)
            result = corvane::addData(collector, block.data() + 32 * k, LCSS[k], ctrl_out, dest_out, src_out);
        decoded += result == 1;
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(src_out);
        benchmark::ClobberMemory();
    }
    // An item is a whole block of four fragments, not one fragment.
    state.SetItemsProcessed(state.iterations());
    // i is already one past the last block used: after 5000 iterations it is 5000, and 4999 % 4096
    // picks entry 903.
    const Ids& last = pool[(i - 1) % POOL];
    // The count covers every block, while the IDs are compared for the last one alone.
    if (decoded != static_cast<int64_t>(state.iterations()) || !std::equal(src_out, src_out + 3, last.src.begin()) ||
        !std::equal(dest_out, dest_out + 3, last.dest.begin()))
        state.SkipWithError("a block did not complete with its IDs");
}
BENCHMARK(BM_AddDataFullBlock);

}  // namespace
