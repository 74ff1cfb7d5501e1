// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/master_lookup.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/config.hpp"
#include "core/log_priority.hpp"
#include "core/monotonic.hpp"

namespace corvane {

namespace {

// The lookup in flight: getaddrinfo_a runs it on a thread of the C library's,
// so the supervisor waits for it at most RESOLVE_WAIT_MS and a dead name
// server (time-outs of seconds per server and attempt) never holds up its
// count-downs or a stop signal. Used by the supervisor's thread alone.
struct PendingLookup {
    gaicb request{};
    addrinfo hints{};
    char name[HOST_NAME_MAX_LEN + 1] = {};
    bool running = false;
};
PendingLookup pending;

void error_text(int rc, LookupAnswer& out) {
    std::snprintf(out.error, sizeof out.error, "%s", gai_strerror(rc));
}

void take_answer(const addrinfo* found, LookupAnswer& out) {
    for (const addrinfo* a = found; a != nullptr && out.count < static_cast<int>(out.addrs.size()); a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
        const in_addr_t addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (int i = 0; i < out.count; ++i) seen = seen || out.addrs[static_cast<std::size_t>(i)] == addr;
        if (!seen) out.addrs[static_cast<std::size_t>(out.count++)] = addr;
    }
    if (out.count == 0) std::snprintf(out.error, sizeof out.error, "no IPv4 address");
}

}  // namespace

void resolve_ipv4(const char* name, LookupAnswer& out) { resolve_ipv4(name, out, AsyncLookupCalls{}); }

void resolve_ipv4(const char* name, LookupAnswer& out, const AsyncLookupCalls& calls) {
    out.count = 0;
    out.error[0] = '\0';
    int64_t (*const now_us)() = calls.now_us != nullptr ? calls.now_us : monotonic_now_us;
    const int64_t deadline = now_us() + int64_t{RESOLVE_WAIT_MS} * 1000;
    // A lookup still running from an earlier turn is waited for again rather
    // than started anew (its answer, when it comes, is this one's).
    if (!pending.running) {
        pending = PendingLookup{};
        std::snprintf(pending.name, sizeof pending.name, "%s", name);
        pending.hints.ai_family = AF_INET;
        pending.hints.ai_socktype = SOCK_DGRAM;
        pending.request.ar_name = pending.name;
        pending.request.ar_request = &pending.hints;
        gaicb* list[1] = {&pending.request};
        if (const int rc = calls.start(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
            error_text(rc, out);
            return;
        }
        pending.running = true;
    }
    // gai_suspend may return before its time-out (a signal, or another
    // request of the process finishing): wait again for the time left, so
    // an answer that comes within the bound is never left for the next login.
    const gaicb* wait[1] = {&pending.request};
    int rc = calls.error(&pending.request);
    for (int64_t left = deadline - now_us(); rc == EAI_INPROGRESS && left > 0; left = deadline - now_us()) {
        const timespec limit{static_cast<time_t>(left / 1'000'000), static_cast<long>(left % 1'000'000) * 1000L};
        calls.suspend(wait, 1, &limit);
        rc = calls.error(&pending.request);
    }
    if (rc == EAI_INPROGRESS) {
        std::snprintf(out.error, sizeof out.error, "no answer within %d ms (the lookup goes on)", RESOLVE_WAIT_MS);
        return;
    }
    pending.running = false;
    if (rc != 0) {
        error_text(rc, out);
        return;
    }
    take_answer(pending.request.ar_result, out);
    freeaddrinfo(pending.request.ar_result);
    pending.request.ar_result = nullptr;
}

void master_lookup_start(MasterLookup& lookup, const Config& cfg, MasterAddress& shared, int64_t now_s) {
    lookup.name = cfg.MasterIP;
    lookup.shared = &shared;
    lookup.is_name = !master_is_address(cfg);
    if (!lookup.is_name) {
        in_addr parsed{};
        inet_aton(cfg.MasterIP, &parsed);
        shared.store(parsed.s_addr);
        return;
    }
    master_lookup(lookup, now_s);
    lookup.next_retry_s = now_s + MASTER_RETRY_SECONDS;
}

bool master_lookup(MasterLookup& lookup, int64_t now_s) {
    in_addr_t current = 0;
    const bool known = lookup.shared->load(current);
    if (!lookup.is_name) return known;
    LookupAnswer answer;
    lookup.resolve(lookup.name, answer);
    if (answer.count == 0) {
        if (const unsigned n = lookup.failures.note(now_s); n != 0)
            log_line(Severity::warning,
                     "Master %s cannot be resolved: %s (%u lookup(s) failed since the last such line)\n",
                     lookup.name, answer.error, n);
        return known;
    }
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

bool master_lookup_retry(MasterLookup& lookup, int64_t now_s) {
    in_addr_t current = 0;
    if (lookup.shared == nullptr) return false;
    if (lookup.shared->load(current)) return true;
    if (now_s < lookup.next_retry_s) return false;
    lookup.next_retry_s = now_s + MASTER_RETRY_SECONDS;
    return master_lookup(lookup, now_s);
}

}  // namespace corvane
