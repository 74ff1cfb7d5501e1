// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/config.hpp"
#include "core/log_priority.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.hpp"

namespace corvane {

Config config;

namespace {

constexpr int kLineBuffer = 1020;
constexpr unsigned kCallMin = 3;
constexpr unsigned kCallMax = 8;

// Reads a number the way atoi does (64-bit glibc: strtol truncated to int).
// strtoll, because a 32-bit long would saturate where the 64-bit one wraps, and a
// file must read the same on the board as on the PC where it was tried.
int32_t read_number(const char* text) {
    return static_cast<int32_t>(std::strtoll(text, nullptr, 10));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An address that inet_addr would turn into the all-ones address can never be
// reached; such a value is refused instead of silently failing every send. A
// refused value leaves an earlier accepted address in place.
bool accept_address(const char* key, const char* value, char (&dest)[16]) {
    char candidate[sizeof dest] = {};
    std::snprintf(candidate, sizeof candidate, "%.15s", value);
    in_addr parsed{};
    if (inet_aton(candidate, &parsed) == 0) {
        log_line(Severity::error, "%s [%s] is not a dotted-decimal IPv4 address!\n", key, candidate);
        return false;
    }
    std::memcpy(dest, candidate, sizeof dest);
    std::printf("%s=[%s]\n", key, dest);
    return true;
}

bool all_digits(const char* begin, const char* end) {
    if (begin == end) return false;
    for (const char* c = begin; c != end; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A value meant as an address (its last label all digits) keeps the message
// it always had; anything else is named as the host name it fails to be.
bool looks_like_address(const char* value) {
    const char* last = std::strrchr(value, '.');
    const char* begin = last != nullptr ? last + 1 : value;
    return all_digits(begin, begin + std::strlen(begin));
}

// A dotted quad reads exactly as before names were allowed (cut to 15
// characters, inet_aton's forms); only what is not one is taken as a name.
bool accept_master(const char* value, Config& cfg) {
    char candidate[16] = {};
    std::snprintf(candidate, sizeof candidate, "%.15s", value);
    in_addr parsed{};
    const char* accepted = nullptr;
    if (inet_aton(candidate, &parsed) != 0)
        accepted = candidate;
    else if (is_host_name(value))
        accepted = value;
    if (accepted == nullptr) {
        if (looks_like_address(value))
            log_line(Severity::error, "MasterIP [%s] is not a dotted-decimal IPv4 address!\n", candidate);
        else
            log_line(Severity::error,
                     "MasterIP [%s] is neither a dotted-decimal IPv4 address nor a host name "
                     "(letters, digits, hyphens and dots, at most %u characters)!\n",
                     value, HOST_NAME_MAX_LEN);
        return false;
    }
    std::snprintf(cfg.MasterIP, sizeof cfg.MasterIP, "%s", accepted);
    std::printf("MasterIP=[%s]\n", cfg.MasterIP);
    return true;
}

bool accept_call(const char* value, Config& cfg) {
    const size_t len = std::strlen(value);
    if (len < kCallMin || len > kCallMax) {
        log_line(Severity::error, "RptrCall [%s], has more than %d characters!\n", value, kCallMax);
        return false;
    }
    std::memcpy(cfg.RptrCall, value, len + 1);
    std::printf("RptrCall=[%s]\n", cfg.RptrCall);
    return true;
}

bool accept_rptr_id(const char* value, Config& cfg) {
    const uint32_t id = static_cast<uint32_t>(read_number(value));
    if (id < 1 || id > 16777215u) {
        log_line(Severity::error, "Error in RptrID=[%u]\n", id);
        return false;
    }
    cfg.RptrID = id;
    std::printf("RptrID=[%u]\n", cfg.RptrID);
    return true;
}

bool accept_port(const char* value, Config& cfg) {
    const uint32_t port = static_cast<uint32_t>(read_number(value));
    if (port < 1024 || port > 65535) {
        log_line(Severity::error, "Error in RptrPort=[%u] [1024-65535]\n", port);
        return false;
    }
    cfg.RptrPort = port;
    std::printf("RptrPort=[%d]\n", static_cast<int>(cfg.RptrPort));
    return true;
}

bool accept_bridge_id(const char* value, Config& cfg) {
    const uint32_t id = static_cast<uint32_t>(read_number(value));
    if (id >= 2 && id <= 16777214u) {
        put_be<4>(cfg.MyBridgeID, id);
    }
    std::printf("MyBridgeID=[%u] {%2.2x:%2.2x:%2.2x:%2.2x}\n", id, cfg.MyBridgeID[0],
                cfg.MyBridgeID[1], cfg.MyBridgeID[2], cfg.MyBridgeID[3]);
    return true;
}

bool accept_key(const char* value, Config& cfg) {
    if (!parse_network_key(value, cfg.Key)) {
        // The value is a secret: name the rule, never the text.
        log_line(Severity::error, "NetworkKey invalid: expected at most 40 hexadecimal digits (0-9, a-f, A-F)!\n");
        return false;
    }
    return true;
}

// Optional. A refused value ends the daemon like a missing entry: bridging a
// slot nobody asked for, or not one that was asked for, is worse than not starting.
constexpr const char* kTimeslotsKey = "Timeslots";

bool accept_timeslots(const char* value, Config& cfg) {
    constexpr struct {
        const char* text;
        uint8_t slots;
    } kAllowed[] = {{"1", TIMESLOT_1}, {"2", TIMESLOT_2}, {"1,2", TIMESLOTS_BOTH}};
    for (const auto& a : kAllowed)
        if (std::strcmp(value, a.text) == 0) {
            cfg.Timeslots = a.slots;
            std::printf("Timeslots=[%s]\n", a.text);
            return true;
        }
    log_line(Severity::error, "Error in Timeslots=[%s] [1, 2 or 1,2]\n", value);
    return false;
}

// Optional too: 1 (the frames as they always were) when absent. Refused like
// Timeslots: frames of another site's colour code are ignored by its radios.
constexpr const char* kColourCodeKey = "ColourCode";
constexpr unsigned kColourCodeMax = 15;

// The optional keys' numbers: 1..digits decimal digits and nothing else (a
// new key has no atoi past to stay compatible with), within low..high; the
// refusal names the range as `range`.
struct NumberRule {
    const char* key;
    std::size_t digits;
    unsigned long low, high;
    const char* range;
};

bool accept_number(const NumberRule& rule, const char* value, unsigned long& out) {
    const size_t len = std::strlen(value);
    if (len >= 1 && len <= rule.digits && all_digits(value, value + len)) {
        out = std::strtoul(value, nullptr, 10);
        if (out >= rule.low && out <= rule.high) return true;
    }
    log_line(Severity::error, "Error in %s=[%s] [%s]\n", rule.key, value, rule.range);
    return false;
}

bool accept_colour_code(const char* value, Config& cfg) {
    unsigned long cc = 0;
    if (!accept_number({kColourCodeKey, 2, 0, kColourCodeMax, "0-15"}, value, cc)) return false;
    cfg.ColourCode = static_cast<uint8_t>(cc);
    std::printf("ColourCode=[%u]\n", cfg.ColourCode);
    return true;
}

// The status server's keys. Without StatusPort there is no server, whatever
// StatusAddress says.
bool accept_status_port(const char* value, Config& cfg) {
    unsigned long port = 0;
    if (!accept_number({"StatusPort", 5, 1024, 65535, "1024-65535"}, value, port)) return false;
    cfg.StatusPort = static_cast<uint32_t>(port);
    std::printf("StatusPort=[%u]\n", cfg.StatusPort);
    return true;
}

bool accept_status_address(const char* value, Config& cfg) {
    in_addr parsed{};
    if (std::strlen(value) >= sizeof cfg.StatusAddress || inet_pton(AF_INET, value, &parsed) != 1) {
        log_line(Severity::error, "Error in StatusAddress=[%s] [dotted quad]\n", value);
        return false;
    }
    std::memcpy(cfg.StatusAddress, value, std::strlen(value) + 1);
    std::printf("StatusAddress=[%s]\n", cfg.StatusAddress);
    return true;
}

// The ceiling of the network path's playout delay.
bool accept_jitter_buffer(const char* value, Config& cfg) {
    unsigned long ms = 0;
    if (!accept_number({"JitterBuffer", 4, 0, JITTER_BUFFER_MAX_MS, "0-1000"}, value, ms)) return false;
    cfg.JitterBuffer = static_cast<uint32_t>(ms);
    std::printf("JitterBuffer=[%u]\n", cfg.JitterBuffer);
    return true;
}

bool accept_qrg_tx(const char* value, Config& cfg) {
    cfg.RptrQRGtx = read_number(value);
    std::printf("RptrQRGtx=[%d]\n", cfg.RptrQRGtx);
    return true;
}

bool accept_qrg_rx(const char* value, Config& cfg) {
    cfg.RptrQRGrx = read_number(value);
    std::printf("RptrQRGrx=[%d]\n", cfg.RptrQRGrx);
    return true;
}

bool accept_rptr_ip(const char* value, Config& cfg) { return accept_address("RptrIP", value, cfg.RptrIP); }

// Every key the file may hold. An accept function checks the value before it
// stores anything, so a refused line leaves the configuration as it was.
enum class KeyUse { required, optional };
struct KeyRule {
    const char* name;
    bool (*accept)(const char* value, Config& cfg);
    KeyUse use;
};
constexpr KeyRule kKeys[] = {
    {"RptrCall", accept_call, KeyUse::required},
    {"RptrID", accept_rptr_id, KeyUse::required},
    {"RptrIP", accept_rptr_ip, KeyUse::required},
    {"RptrPort", accept_port, KeyUse::required},
    {"MasterIP", accept_master, KeyUse::required},
    {"RptrQRGtx", accept_qrg_tx, KeyUse::required},
    {"RptrQRGrx", accept_qrg_rx, KeyUse::required},
    {"MyBridgeID", accept_bridge_id, KeyUse::required},
    {"NetworkKey", accept_key, KeyUse::required},
    {kTimeslotsKey, accept_timeslots, KeyUse::optional},
    {kColourCodeKey, accept_colour_code, KeyUse::optional},
    {"StatusPort", accept_status_port, KeyUse::optional},
    {"StatusAddress", accept_status_address, KeyUse::optional},
    {"JitterBuffer", accept_jitter_buffer, KeyUse::optional},
};
constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Unknown keys count nothing and print nothing.
const KeyRule* find_key(const char* key) {
    for (const auto& k : kKeys)
        if (std::strcmp(key, k.name) == 0) return &k;
    return nullptr;
}

}  // namespace

bool is_host_name(const char* text) {
    const size_t len = std::strlen(text);
    if (len == 0 || len > HOST_NAME_MAX_LEN) return false;
    constexpr size_t kLabelMax = 63;
    const char* label = text;
    for (;;) {
        const char* end = std::strchr(label, '.');
        if (end == nullptr) end = text + len;
        const size_t n = static_cast<size_t>(end - label);
        if (n == 0 || n > kLabelMax || label[0] == '-' || end[-1] == '-') return false;
        for (const char* c = label; c != end; ++c)
            if (!name_character(*c)) return false;
        if (*end == '\0') return !all_digits(label, end);
        label = end + 1;
    }
}

bool master_is_address(const Config& cfg) {
    in_addr parsed{};
    return inet_aton(cfg.MasterIP, &parsed) != 0;
}

bool parse_network_key(const char* text, uint8_t (&key)[20]) {
    constexpr size_t kDigits = 40;
    const size_t len = std::strlen(text);
    if (len > kDigits) return false;
    char field[kDigits];
    std::memset(field, '0', kDigits);
    std::memcpy(field + (kDigits - len), text, len);
    uint8_t bytes[20];
    for (size_t i = 0; i < 20; ++i) {
        const int hi = hex_value(field[2 * i]);
        const int lo = hex_value(field[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    std::memcpy(key, bytes, sizeof bytes);
    return true;
}

int read_config_file(const char* path, Config& cfg) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return 0;
    int accepted[kKeyCount] = {};  // lines accepted per key
    bool refused = false;          // a line of a known key was refused
    char line[kLineBuffer];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strchr(line, '#') != nullptr) continue;
        if (char* cr = std::strchr(line, '\r')) *cr = '\0';
        if (char* lf = std::strchr(line, '\n')) *lf = '\0';
        char* eq = std::strchr(line, '=');
        if (eq == nullptr) continue;
        *eq = '\0';
        const KeyRule* k = find_key(line);
        if (k == nullptr) continue;
        if (k->accept(eq + 1, cfg)) ++accepted[k - kKeys];
        else refused = true;
    }
    std::fclose(file);
    // Each required key exactly once, each optional one at most once: a repeat
    // would hide a missing key, or make the file say two things.
    int total = 0;
    bool complete = !refused;
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        total += accepted[i];
        const int least = kKeys[i].use == KeyUse::required ? 1 : 0;
        complete = complete && accepted[i] >= least && accepted[i] <= 1;
    }
    if (complete) return 1;
    log_line(Severity::error, "Configuration file invalid... (%d)\n", total);
    return 0;
}

}  // namespace corvane
