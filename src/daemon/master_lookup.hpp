// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// MasterIP as a host name: looked up (IPv4, getaddrinfo) at start and by the
// supervisor before each login attempt, never by a reader or on a voice path,
// so a slow resolver delays no frame. What a lookup finds goes to the shared
// MasterAddress that every thread sending to or hearing from the master reads.
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>

#include <array>
#include <cstdint>

#include "core/master_address.hpp"
#include "core/notice.hpp"

namespace corvane {

struct Config;

// What one lookup found: up to eight IPv4 addresses in the resolver's order,
// or none and the resolver's message.
struct LookupAnswer {
    std::array<in_addr_t, 8> addrs{};
    int count = 0;
    char error[160] = {};
};

using ResolveFn = void (*)(const char* name, LookupAnswer& out);

// How long one lookup is waited for; a slower one goes on and its answer is
// taken at the next lookup.
inline constexpr int RESOLVE_WAIT_MS = 1500;

// The C library's asynchronous lookup and the clock its wait is measured on;
// tests replace them to make the wait return early or never see an answer.
struct AsyncLookupCalls {
    int (*start)(int mode, gaicb* list[], int count, sigevent* notify) = getaddrinfo_a;
    int (*suspend)(const gaicb* const list[], int count, const timespec* timeout) = gai_suspend;
    int (*error)(gaicb* request) = gai_error;
    int64_t (*now_us)() = nullptr;  // null: the monotonic clock
};

// getaddrinfo for AF_INET (asynchronous, getaddrinfo_a; no AI_ADDRCONFIG: it
// would open a netlink socket), waited for until its answer or RESOLVE_WAIT_MS
// have passed, whatever ends a single wait early (a signal: EAI_INTR).
void resolve_ipv4(const char* name, LookupAnswer& out);
void resolve_ipv4(const char* name, LookupAnswer& out, const AsyncLookupCalls& calls);

// While a name has no address, it is looked up again this often (monotonic
// seconds, like every time here: a step of the wall clock neither stops nor
// hurries the retries and the once-a-minute line).
inline constexpr int64_t MASTER_RETRY_SECONDS = 5;

// The supervisor's own lookup state.
struct MasterLookup {
    const char* name = "";   // MasterIP as configured
    bool is_name = false;    // false: a dotted quad, stored once and never looked up
    MasterAddress* shared = nullptr;
    ResolveFn resolve = resolve_ipv4;
    RateLimitedNotice failures;  // lookups that found nothing: a line at most once a minute
    int64_t next_retry_s = 0;  // monotonic; while no address is known
};

// The lookup of `cfg`'s MasterIP into `shared`: a dotted quad is stored at once
// and prints nothing; a name is looked up (see master_lookup).
void master_lookup_start(MasterLookup& lookup, const Config& cfg, MasterAddress& shared, int64_t now_s);

// One lookup of a name (a dotted quad: nothing). Keeps the current address
// when the answer holds it (a name of several addresses does not hop between
// them), else takes the first and prints "Master <name> is <address>". Nothing
// found: the resolver's message, at most one line a minute, and the address
// known so far stays. Returns whether an address is known afterwards.
bool master_lookup(MasterLookup& lookup, int64_t now_s);

// For the supervisor's turn: while no address is known, a lookup every
// MASTER_RETRY_SECONDS; true when an address is known.
bool master_lookup_retry(MasterLookup& lookup, int64_t now_s);

}  // namespace corvane
