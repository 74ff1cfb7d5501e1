// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master's IPv4 address as every thread that sends to the master or checks
// that a datagram comes from it reads it, once per send or check: written by
// the supervisor at start and when a lookup of MasterIP's name before a login
// finds another address, so all of them follow a move at once.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>

namespace corvane {

class MasterAddress {
public:
    void store(in_addr_t addr) { word_.store(kKnown | addr, std::memory_order_release); }
    void forget() { word_.store(0, std::memory_order_release); }  // tests: back to no address
    // False while no address is known (a name that has not resolved yet).
    bool load(in_addr_t& out) const {
        const uint64_t w = word_.load(std::memory_order_acquire);
        out = static_cast<in_addr_t>(w & 0xFFFFFFFFu);
        return (w & kKnown) != 0;
    }

private:
    // One word, so that a reader never sees half of an address; lock-free on
    // the 64-bit PC and on 32-bit ARM alike.
    static constexpr uint64_t kKnown = uint64_t{1} << 32;
    std::atomic<uint64_t> word_{0};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);

// The daemon's one master address.
inline MasterAddress master_address;

// Where a send to the master goes: `fixed` (its port, and its address when no
// shared one is given), with the shared address when one is. False: the shared
// address is not known yet, there is nowhere to send.
inline bool master_destination(const sockaddr_in& fixed, const MasterAddress* shared, sockaddr_in& to) {
    to = fixed;
    if (shared == nullptr) return true;
    in_addr_t addr = 0;
    if (!shared->load(addr)) return false;
    to.sin_addr.s_addr = addr;
    return true;
}

// Whether a datagram from `sender` is the master's: the shared address when
// one is given (none known: no datagram is), else `fixed`.
inline bool from_master(in_addr_t sender, in_addr_t fixed, const MasterAddress* shared) {
    if (shared == nullptr) return sender == fixed;
    in_addr_t addr = 0;
    return shared->load(addr) && sender == addr;
}

}  // namespace corvane
