// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/master_lookup.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/config.hpp"

namespace corvane {

MasterAddress master_address;

// Collects the distinct IPv4 addresses of a name in the resolver's order, up to the capacity of
// out.addrs. A count of 0 always comes with a text in out.error.
void resolve_ipv4(const char* name, LookupAnswer& out) {
    out.count = 0;
    out.error[0] = '\0';
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0) {
        // For EAI_SYSTEM the actual reason is in errno, so its text is added.
        if (rc == EAI_SYSTEM)
            std::snprintf(out.error, sizeof out.error, "%s (%s)", gai_strerror(rc), std::strerror(errno));
        else
            std::snprintf(out.error, sizeof out.error, "%s", gai_strerror(rc));
        return;
    }
    for (const addrinfo* a = found; a != nullptr && out.count < static_cast<int>(out.addrs.size()); a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
        const in_addr_t addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (int i = 0; i < out.count; ++i) seen = seen || out.addrs[static_cast<std::size_t>(i)] == addr;
        if (!seen) out.addrs[static_cast<std::size_t>(out.count++)] = addr;
    }
    freeaddrinfo(found);
    if (out.count == 0) std::snprintf(out.error, sizeof out.error, "no IPv4 address");
}

void master_lookup_start(MasterLookup& lookup, const Config& cfg, MasterAddress& shared, std::time_t now) {
    // Keeps a pointer into cfg, which must therefore outlive the lookup.
    lookup.name = cfg.MasterIP;
    lookup.shared = &shared;
    lookup.is_name = !master_is_address(cfg);
    if (!lookup.is_name) {
        in_addr parsed{};
        inet_aton(cfg.MasterIP, &parsed);
        shared.store(parsed.s_addr);
        return;
    }
    master_lookup(lookup, now);
    // The first attempt has just been made, so the next retry waits a full interval.
    lookup.next_retry = now + MASTER_RETRY_SECONDS;
}

// Returns whether an address is known afterwards. A failed lookup leaves the stored address in
// use, and a dotted quad is never looked up.
bool master_lookup(MasterLookup& lookup, std::time_t now) {
    in_addr_t current = 0;
    const bool known = lookup.shared->load(current);
    if (!lookup.is_name) return known;
    LookupAnswer answer;
    lookup.resolve(lookup.name, answer);
    if (answer.count == 0) {
        // note() decides whether this failure gets a line; 0 means stay silent.
        if (const unsigned n = lookup.failures.note(now); n != 0)
            std::printf("Master %s cannot be resolved: %s (%u lookup(s) failed since the last such line)\n",
                        lookup.name, answer.error, n);
        return known;
    }
    // An address still among the answers is kept whatever its position, so a reordered reply
    // causes no move: with A in use, the answer B, A keeps A, while B, C switches to B.
    for (int i = 0; i < answer.count; ++i)
        if (known && answer.addrs[static_cast<std::size_t>(i)] == current) return true;
    const in_addr_t chosen = answer.addrs[0];
    lookup.shared->store(chosen);
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = chosen;
    inet_ntop(AF_INET, &a, text, sizeof text);
    std::printf("Master %s is %s\n", lookup.name, text);
    return true;
}

bool master_lookup_retry(MasterLookup& lookup, std::time_t now) {
    in_addr_t current = 0;
    // The shared address is null until master_lookup_start has set it.
    if (lookup.shared == nullptr) return false;
    if (lookup.shared->load(current)) return true;
    if (now < lookup.next_retry) return false;
    // Set before the lookup, so a failed attempt also waits the full interval before the next one.
    lookup.next_retry = now + MASTER_RETRY_SECONDS;
    return master_lookup(lookup, now);
}

}  // namespace corvane
