// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_call.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.hpp"
#include "sim_number.hpp"

namespace corvane::sim {

namespace {

bool hex49(const char* text, uint64_t& out) {
    char* end = nullptr;
    // Needs at least one digit and nothing after the number. The largest value accepted is
    // 1ffffffffffff; input too long for 64 bits comes back from strtoull as its maximum and fails
    // the same test.
    out = std::strtoull(text, &end, 16);
    return end != text && *end == '\0' && out <= VOCODER_MASK;
}

// "K/F/A+B"
bool flips(const char* text, CallSpec& s) {
    BitFlips f;
    char tail = 0;
    // A fifth err= item makes the whole call invalid instead of being dropped.
    if (s.flip_count >= MAX_FLIPS) return false;
    // The extra %c catches trailing text: "2/1/3+0x" converts five fields, not four, and is
    // refused.
    if (std::sscanf(text, "%d/%d/%d+%d%c", &f.burst, &f.frame, &f.a, &f.b, &tail) != 4) return false;
    if (f.burst < 1 || f.frame < 1 || f.frame > 3 || f.a < 0 || f.a > 4 || f.b < 0 || f.b > 4) return false;
    s.flips[s.flip_count++] = f;
    return true;
}

// "K/J", both bursts of the call, J not after K.
bool resend(const char* text, CallSpec& s) {
    Resend r;
    char tail = 0;
    if (s.resend_count >= MAX_RESENDS) return false;
    if (std::sscanf(text, "%d/%d%c", &r.after, &r.burst, &tail) != 2) return false;
    // Burst J must already have been sent when K goes out, so "5/2" is accepted and "2/5" is not.
    if (r.burst < 1 || r.after < r.burst) return false;
    s.resends[s.resend_count++] = r;
    return true;
}

// "K/D": burst K of the call, D at least 1 behind it.
bool stray_terminator(const char* text, CallSpec& s) {
    char tail = 0;
    NetworkShape& n = s.shape;
    if (std::sscanf(text, "%d/%d%c", &n.stray_after, &n.stray_behind, &tail) != 2) return false;
    // The limit keeps D below half of the 16-bit number range, where a number still reads as
    // behind rather than ahead. The fields are written before this test, so after a false they may
    // hold refused values.
    return n.stray_after >= 1 && n.stray_behind >= 1 && n.stray_behind <= 32767;
}

bool flag(const char* item, CallSpec& s) {
    if (std::strcmp(item, "group") == 0) s.private_call = false;
    else if (std::strcmp(item, "private") == 0) s.private_call = true;
    else if (std::strcmp(item, "noterm") == 0) s.terminator = false;
    else if (std::strcmp(item, "sync") == 0) s.sync = true;
    else if (std::strcmp(item, "pn8") == 0) s.byte4_counter = true;
    else if (std::strcmp(item, "skip0") == 0) s.skip_zero = true;
    else if (std::strcmp(item, "wakeup") == 0) s.shape.wakeup = true;
    else if (std::strcmp(item, "oldterm-queued") == 0) s.shape.stray_queued = true;
    else return false;
    return true;
}

bool item(const char* key, const char* value, CallSpec& s) {
    long v = 0;
    // A value out of range fails its own condition and falls through the remaining keys to the
    // final else, so it ends the same way as an unknown key.
    if (std::strcmp(key, "src") == 0 && parse_long(value, 1, 0xFFFFFF, v)) s.src = static_cast<uint32_t>(v);
    else if (std::strcmp(key, "dst") == 0 && parse_long(value, 1, 0xFFFFFF, v)) s.dst = static_cast<uint32_t>(v);
    else if (std::strcmp(key, "superframes") == 0 && parse_long(value, 0, 1000, v)) s.superframes = static_cast<int>(v);
    else if (std::strcmp(key, "headers") == 0 && parse_long(value, 0, 10, v)) s.headers = static_cast<int>(v);
    else if (std::strcmp(key, "ts") == 0 && parse_long(value, 1, 2, v)) s.ts = static_cast<int>(v);
    else if (std::strcmp(key, "seed") == 0 && parse_long(value, 0, 0xFFFFFFFFL, v)) s.seed = static_cast<uint32_t>(v);
    else if (std::strcmp(key, "pn") == 0 && parse_long(value, 0, 0xFFFF, v)) s.first_packet = v;
    else if (std::strcmp(key, "voice") == 0) return (s.fixed_voice = hex49(value, s.voice));
    else if (std::strcmp(key, "err") == 0) return flips(value, s);
    else if (std::strcmp(key, "again") == 0) return resend(value, s);
    else if (std::strcmp(key, "overtake") == 0 && parse_long(value, 1, 10000, v)) s.shape.overtake_ms = static_cast<int>(v);
    else if (std::strcmp(key, "oldterm") == 0) return stray_terminator(value, s);
    else return false;
    return true;
}

// Each step can be undone, so different inputs give different 64-bit results, and neighbouring
// inputs give unrelated ones.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

bool parse_call(const char* text, CallSpec& s) {
    char copy[256];
    // Text of 256 characters or more is refused, not cut. The copy is needed because strtok_r and
    // the '=' split write into the string.
    if (std::strlen(text) >= sizeof copy) return false;
    std::snprintf(copy, sizeof copy, "%s", text);
    // Clears everything, including the talker alias, which no key sets and which must therefore be
    // filled in after parsing. Empty text is valid and yields the defaults.
    s = CallSpec{};
    // strtok_r skips empty items, so doubled or trailing commas do no harm.
    for (char* save = nullptr, *tok = strtok_r(copy, ",", &save); tok != nullptr; tok = strtok_r(nullptr, ",", &save)) {
        char* eq = std::strchr(tok, '=');
        if (eq == nullptr) {
            if (!flag(tok, s)) return false;
            continue;
        }
        *eq = '\0';
        if (!item(tok, eq + 1, s)) return false;
    }
    return true;
}

uint64_t call_vocoder(const CallSpec& s, int burst, int slot) {
    if (s.fixed_voice) return s.voice;
    // The seed fills the upper 32 bits and the frame's index the lower: burst 2, slot 1 is index
    // 7. The same seed thus repeats the same speech bits on every run.
    return splitmix64((uint64_t{s.seed} << 32) ^ static_cast<uint64_t>(burst * 3 + slot)) & VOCODER_MASK;
}

std::array<uint8_t, 32> call_embedded_lc(const CallSpec& s, int letter) { return embedded_fragment(call_lc(s), letter); }

uint16_t call_packet_number(const CallSpec& s, uint16_t first, int index) {
    const long modulus = s.byte4_counter ? 256 : 65536;
    // With the 8-bit counter a first number of 300 starts at 44.
    const long start = first % modulus;
    if (!s.skip_zero) return static_cast<uint16_t>((start + index) % modulus);
    // Past the first packet the counter runs through 1 .. modulus - 1 only.
    if (index == 0) return static_cast<uint16_t>(start);
    // Shifts the range 1 .. modulus - 1 down to begin at 0, wraps there and shifts back: with
    // modulus 256, start 254 gives 254, 255, 1. A start of 0 is sent once as the first packet and
    // followed by 1.
    const long from = start == 0 ? 0 : start - 1;
    return static_cast<uint16_t>((from + index - (start == 0 ? 1 : 0)) % (modulus - 1) + 1);
}

int call_length(const CallSpec& s, bool with_sync) { return call_packets(s) + (with_sync ? 1 : 0); }

CallPosition call_position(const CallSpec& s, bool with_sync, int index) {
    if (with_sync && index == 0) return {CallPart::sync, 0};
    // With a sync frame, one header and 3 superframes, index 0 is the sync frame, 1 the header, 2
    // to 19 the bursts and 20 the terminator; 21 gives none.
    int i = index - (with_sync ? 1 : 0);
    if (i < 0) return {};
    if (i < s.headers) return {CallPart::header, i};
    i -= s.headers;
    if (i < call_bursts(s)) return {CallPart::burst, i};
    i -= call_bursts(s);
    if (i == 0 && s.terminator) return {CallPart::terminator, 0};
    return {};
}

OutgoingCall* start_call(OutgoingCall (&calls)[MAX_CALLS], const CallSpec& spec, bool with_sync, double now,
                         uint16_t& next_pn) {
    for (OutgoingCall& c : calls) {
        if (c.active) continue;
        // Also clears seq and ctrl, which are not set here, so the caller has to fill them in
        // through the returned pointer.
        c = OutgoingCall{};
        c.active = true;
        c.spec = spec;
        c.with_sync = with_sync;
        c.first_pn = spec.first_packet >= 0 ? static_cast<uint16_t>(spec.first_packet) : next_pn;
        // The whole range is reserved at the start, so a call begun while this one is still being
        // sent continues after it: 20 packets from 100 leave next_pn at 120.
        next_pn = call_packet_number(spec, c.first_pn, call_length(spec, with_sync));
        c.start = now;
        return &c;
    }
    // All entries are busy; next_pn has not moved.
    return nullptr;
}

void describe_call(const CallSpec& s, char* out, std::size_t capacity) {
    std::snprintf(out, capacity, "%s %u -> %u, ts%d, %d superframes, %d header%s%s%s", s.private_call ? "private" : "group",
                  s.src, s.dst, s.ts, s.superframes, s.headers, s.headers == 1 ? "" : "s",
                  s.terminator ? "" : ", no terminator", s.sync ? ", sync frame first" : "");
}

double percentile(double* values, int n, double p) {
    if (n <= 0) return 0;
    std::sort(values, values + n);
    // For n = 4, p = 50 gives rank 2 and p = 99 gives ceil(3.96) = 4. The clamp lifts the rank 0
    // of p = 0 to the smallest value.
    int rank = static_cast<int>(std::ceil(p / 100.0 * n));
    rank = std::clamp(rank, 1, n);
    return values[rank - 1];
}

}  // namespace corvane::sim
