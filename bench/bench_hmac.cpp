// SPDX-License-Identifier: GPL-2.0-or-later
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "motorola/signing.hpp"

// Our trailer beside OpenSSL's one-shot HMAC() over the same bodies, so the
// ratio can be read from one run. Bodies: voice burst A (52), bursts B..D/F
// (57, two blocks in the inner hash) and burst E (66, fed as 64 + 2).

namespace {

constexpr std::array<uint8_t, 20> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

std::array<uint8_t, 76> test_packet() {
    std::array<uint8_t, 76> p{};
    for (unsigned i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
    return p;
}

void BM_SignPacket(benchmark::State& state) {
    auto packet = test_packet();
    const auto body = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        corvane::sign_packet(packet.data(), body, kKey.data());
        benchmark::DoNotOptimize(packet);
        benchmark::ClobberMemory();
    }
    if (!corvane::verify_packet(packet.data(), body + corvane::TRAILER_LEN, kKey.data()))
        state.SkipWithError("the signed packet does not verify");
}
BENCHMARK(BM_SignPacket)->Arg(52)->Arg(57)->Arg(66);

void BM_VerifyPacket(benchmark::State& state) {
    auto packet = test_packet();
    const auto body = static_cast<unsigned>(state.range(0));
    corvane::sign_packet(packet.data(), body, kKey.data());
    const std::size_t len = body + corvane::TRAILER_LEN;
    for (auto _ : state) {
        benchmark::DoNotOptimize(packet);
        const bool ok = corvane::verify_packet(packet.data(), len, kKey.data());
        if (!ok) state.SkipWithError("trailer did not verify");
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyPacket)->Arg(52)->Arg(57)->Arg(66);

// The full 20-byte HMAC, as a caller of the one-shot API would get it.
void BM_OpenSslHmac(benchmark::State& state) {
    auto packet = test_packet();
    const auto body = static_cast<std::size_t>(state.range(0));
    std::array<uint8_t, EVP_MAX_MD_SIZE> mac{};
    for (auto _ : state) {
        unsigned n = 0;
        benchmark::DoNotOptimize(packet);
        HMAC(EVP_sha1(), kKey.data(), static_cast<int>(kKey.size()), packet.data(), body, mac.data(), &n);
        benchmark::DoNotOptimize(mac);
        benchmark::ClobberMemory();
    }
    // The same hash as ours: our trailer is its first ten bytes.
    corvane::sign_packet(packet.data(), static_cast<unsigned>(body), kKey.data());
    if (!std::equal(packet.begin() + static_cast<long>(body), packet.begin() + static_cast<long>(body + corvane::TRAILER_LEN),
                    mac.begin()))
        state.SkipWithError("HMAC() and the trailer differ: the two are not the same work");
}
BENCHMARK(BM_OpenSslHmac)->Arg(52)->Arg(57)->Arg(66);

}  // namespace
