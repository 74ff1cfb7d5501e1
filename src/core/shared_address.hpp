// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An IPv4 socket address written by one thread and read by another, copied whole.
#include <netinet/in.h>

#include <mutex>

namespace corvane {

class SharedAddress {
public:
    void store(const sockaddr_in& addr) {
        std::lock_guard<std::mutex> lock(mutex_);
        addr_ = addr;
        set_ = true;
    }
    // False while no address has been stored yet.
    bool load(sockaddr_in& out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        out = addr_;
        return set_;
    }

private:
    mutable std::mutex mutex_;
    sockaddr_in addr_{};
    bool set_ = false;
};

// Sender of the last packet accepted on the Motorola link.
extern SharedAddress fromUser2;

}  // namespace corvane
