#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "motorola/signing.hpp"

namespace {

constexpr std::array<uint8_t, 20> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Body lengths: control packet (4 compressions), voice header (5), burst E (5, fed as 64 + 2).
void BM_SignPacket(benchmark::State& state) {
    std::array<uint8_t, 76> packet{};
    const auto body = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        corvane::sign_packet(packet.data(), body, kKey.data());
        benchmark::DoNotOptimize(packet);
    }
}
BENCHMARK(BM_SignPacket)->Arg(14)->Arg(56)->Arg(66);

void BM_VerifyPacket(benchmark::State& state) {
    std::array<uint8_t, 76> packet{};
    corvane::sign_packet(packet.data(), 66, kKey.data());
    for (auto _ : state) benchmark::DoNotOptimize(corvane::verify_packet(packet.data(), packet.size(), kKey.data()));
}
BENCHMARK(BM_VerifyPacket);

}  // namespace
