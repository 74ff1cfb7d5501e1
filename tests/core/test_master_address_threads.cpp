// SPDX-License-Identifier: GPL-2.0-or-later
// The master's address under contention: the supervisor stores a new one while
// readers load it for every send and check. A reader sees no address before
// the first store and afterwards only addresses that were stored, whole.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/master_address.hpp"

namespace corvane {
namespace {

// Address k: k.k.k.k, so a value torn between two stores shows.
in_addr_t address(uint32_t k) { return htonl(k << 24 | k << 16 | k << 8 | k); }

TEST(MasterAddressThreads, ReadersSeeOnlyWholeStoredAddresses) {
    constexpr int kStores = 20000;
    MasterAddress shared;
    std::atomic<bool> done{false};
    std::atomic<long> torn{0}, seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                in_addr_t a = 0;
                if (!shared.load(a)) continue;
                const uint32_t h = ntohl(a);
                const uint32_t k = h & 0xFF;
                if (h != ntohl(address(k)) || k == 0 || k > 8) ++torn;
                ++seen;
            }
        });
    std::thread writer([&] {
        for (int i = 0; i < kStores; ++i) shared.store(address(static_cast<uint32_t>(i % 8 + 1)));
        done = true;
    });
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    in_addr_t last = 0;
    ASSERT_TRUE(shared.load(last));
    EXPECT_EQ(last, address((kStores - 1) % 8 + 1));
}

}  // namespace
}  // namespace corvane
