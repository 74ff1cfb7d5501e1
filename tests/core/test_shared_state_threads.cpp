// SPDX-License-Identifier: GPL-2.0-or-later
// SharedAddress under contention: two writers store and two readers load at
// once (as the link reader stores the sender of each accepted packet while the
// master voice reader loads it before each send). Every address a reader sees
// must be one that was stored, whole: address and port of the same store.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "core/shared_address.hpp"

namespace corvane {
namespace {

// Address k: 10.k.k.k, port 40000 + k, so a copy torn between two stores shows.
sockaddr_in address(uint32_t k) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(40000 + k));
    a.sin_addr.s_addr = htonl(k << 24 | k << 16 | k << 8 | k);
    return a;
}

TEST(SharedStateThreads, EveryLoadIsOneStoredAddressWhole) {
    constexpr int kStores = 20000;
    constexpr uint32_t kAddresses = 8;
    SharedAddress shared;
    sockaddr_in out{};
    EXPECT_FALSE(shared.load(out));  // nothing stored yet

    std::atomic<int> writers_left{2};
    std::array<int, 2> torn{};
    std::array<long, 2> loads{};
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kStores; ++i) shared.store(address((2 * static_cast<uint32_t>(i) + w) % kAddresses));
            --writers_left;
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&, r] {
            bool last = false;
            while (!last) {
                last = writers_left.load() == 0;  // one more load after the writers end
                sockaddr_in a{};
                if (!shared.load(a)) continue;
                ++loads[r];
                const uint32_t k = ntohs(a.sin_port) - 40000u;
                const sockaddr_in want = address(k < kAddresses ? k : 0);
                if (k >= kAddresses || a.sin_addr.s_addr != want.sin_addr.s_addr || a.sin_family != AF_INET)
                    ++torn[r];
            }
        });
    for (auto& t : threads) t.join();

    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(torn[r], 0) << "reader " << r;
        EXPECT_GT(loads[r], 0) << "reader " << r;
    }
    // After both writers: the last store of one of them, whole.
    ASSERT_TRUE(shared.load(out));
    const uint32_t k = ntohs(out.sin_port) - 40000u;
    constexpr uint32_t kLast = 2 * (kStores - 1);
    EXPECT_TRUE(k == kLast % kAddresses || k == (kLast + 1) % kAddresses) << k;
    EXPECT_EQ(out.sin_addr.s_addr, address(k).sin_addr.s_addr);
}

}  // namespace
}  // namespace corvane
