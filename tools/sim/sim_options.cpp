// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_options.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.hpp"
#include "sim_number.hpp"
#include "sim_udp.hpp"

namespace corvane::sim {

namespace {

// Values given on the command line win over those of the configuration file.
struct GivenFlags {
    // These are set by value_flag() and read by apply_config() once the whole command line is
    // parsed, so --config may stand before or after the flags that override it.
    bool key = false;
    bool bind = false;
    bool port = false;
};

// The whole text has to be a number of at least 0. An empty text fails because strtod() leaves end
// at its start, and NaN fails because it compares false with 0.
bool to_seconds(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= 0;
}

bool to_port(const char* text, uint16_t& port) {
    long v = 0;
    // Port 0 is refused because 0 in the options means that no port was given.
    if (!parse_long(text, 1, 65535, v)) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

bool to_ip(const char* text, char (&ip)[16]) {
    if (!is_ipv4(text)) return false;
    std::snprintf(ip, sizeof ip, "%s", text);
    return true;
}

bool to_id(const char* text, uint32_t& id) {
    long v = 0;
    if (!parse_long(text, 0, 0xFFFFFFFFL, v)) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

bool to_key(const char* text, uint8_t (&key)[20]) { return parse_network_key(text, key); }

// Byte 6 of a peer-list reply holds 11 per entry, so at most 23 entries fit.
bool to_peer_count(const char* text, int& count) {
    long v = 0;
    // 23 entries make 253, which still fits in a byte; 24 would make 264.
    if (!parse_long(text, 0, 23, v)) return false;
    count = static_cast<int>(v);
    return true;
}

bool to_late(const char* text, int& late) {
    long v = 0;
    // 0 is not accepted: check_options() takes a value above 0 as the sign that --late was given.
    if (!parse_long(text, 1, 100, v)) return false;
    late = static_cast<int>(v);
    return true;
}

bool to_share(const char* text, double& out) { return to_seconds(text, out) && out <= 1; }

bool to_seed(const char* text, uint32_t& seed) {
    long v = 0;
    // The upper limit, 2147483647, also fits where long has 32 bits.
    if (!parse_long(text, 0, 0x7FFFFFFFL, v)) return false;
    seed = static_cast<uint32_t>(v);
    return true;
}

bool to_rate(const char* text, double& rate) { return to_seconds(text, rate) && rate > 0 && rate <= 1000000; }

// "62005,62006,50000"
bool to_ports(const char* text, SimOptions& o) {
    // Starting from zero makes a second --ports replace the first list instead of adding to it.
    o.port_count = 0;
    const char* at = text;
    while (*at != '\0') {
        char* end = nullptr;
        const long v = std::strtol(at, &end, 10);
        // The count is tested before the store below, so a ninth port fails instead of running
        // past the array. A number must also be followed by a comma or the end of the text, which
        // rejects "62005x".
        if (end == at || v < 1 || v > 65535 || o.port_count >= 8 || (*end != ',' && *end != '\0')) return false;
        o.ports[o.port_count++] = static_cast<uint16_t>(v);
        // One comma at the very end is accepted: "62005," gives one port. In "62005,,62006"
        // strtol() finds no digits at the second comma, and the list fails.
        at = *end == ',' ? end + 1 : end;
    }
    return o.port_count > 0;
}

// "random,trailer,length,address" or "all"
bool to_kinds(const char* text, unsigned& kinds) {
    // "all" is an ordinary word whose bits happen to be all four, so it may also stand in a list
    // beside others.
    constexpr struct {
        const char* word;
        unsigned bit;
    } kWords[] = {{"random", JUNK_RANDOM}, {"trailer", JUNK_TRAILER}, {"length", JUNK_LENGTH},
                  {"address", JUNK_ADDRESS}, {"all", JUNK_ALL}};
    kinds = 0;
    const char* at = text;
    while (*at != '\0') {
        const char* comma = std::strchr(at, ',');
        const std::size_t n = comma != nullptr ? static_cast<std::size_t>(comma - at) : std::strlen(at);
        bool known = false;
        // Length and characters both have to match, so "rand" is not taken for "random". An empty
        // word between two commas matches nothing and fails.
        for (const auto& w : kWords)
            if (std::strlen(w.word) == n && std::strncmp(at, w.word, n) == 0) {
                // The bits are combined, so "random,length" gives 1 | 4 = 5 and a repeated word
                // changes nothing.
                kinds |= w.bit;
                known = true;
            }
        if (!known) return false;
        at += n;
        if (*at == ',') ++at;
    }
    // An empty text never enters the loop and is refused here.
    return kinds != 0;
}

bool to_step(const char* text, StepList& steps) {
    Step s;
    // add_step() is reached only when the text parsed, so a malformed step is not put in the list;
    // a refusal by either one makes the option bad.
    return parse_step(text, s) && add_step(steps, s);
}

// Handles the flags without a value. parse_options() asks here first and, on true, moves on by a
// single argument; the assignments double as the true result.
bool switch_flag(const char* name, SimOptions& o) {
    if (std::strcmp(name, "--silent") == 0) return o.silent = true;
    if (std::strcmp(name, "--no-ack") == 0) return o.no_ack = true;
    return false;
}

// One "--flag value" pair; false when the flag is unknown or the value bad.
bool value_flag(const char* name, const char* value, SimOptions& o, GivenFlags& given) {
    if (std::strcmp(name, "--config") == 0) return (o.config_path = value) != nullptr;
    if (std::strcmp(name, "--key") == 0) return (given.key = o.have_key = to_key(value, o.key));
    if (std::strcmp(name, "--bind") == 0) return (given.bind = to_ip(value, o.bind_ip));
    if (std::strcmp(name, "--port") == 0) return (given.port = to_port(value, o.port));
    if (std::strcmp(name, "--daemon") == 0) return to_ip(value, o.daemon_ip);
    if (std::strcmp(name, "--daemon-port") == 0) return to_port(value, o.daemon_port);
    if (std::strcmp(name, "--id") == 0) return to_id(value, o.id);
    if (std::strcmp(name, "--other-peer") == 0) return split_address(value, o.other_ip, o.other_port);
    if (std::strcmp(name, "--other-id") == 0) return to_id(value, o.other_id);
    if (std::strcmp(name, "--peers") == 0) return to_peer_count(value, o.peers);
    if (std::strcmp(name, "--delay") == 0) return to_seconds(value, o.delay);
    if (std::strcmp(name, "--late") == 0) return to_late(value, o.late);
    if (std::strcmp(name, "--time") == 0) return to_seconds(value, o.run_time);
    if (std::strcmp(name, "--at") == 0) return to_step(value, o.steps);
    if (std::strcmp(name, "--audio-port") == 0) return to_port(value, o.audio_port);
    if (std::strcmp(name, "--rdac-port") == 0) return to_port(value, o.rdac_port);
    if (std::strcmp(name, "--ack-port") == 0) return to_port(value, o.ack_port);
    if (std::strcmp(name, "--loss") == 0) return to_share(value, o.loss);
    if (std::strcmp(name, "--dup") == 0) return to_share(value, o.dup);
    if (std::strcmp(name, "--loss-seed") == 0) return to_seed(value, o.loss_seed);
    if (std::strcmp(name, "--jitter") == 0) return to_seconds(value, o.jitter_ms) && o.jitter_ms <= 10000;
    if (std::strcmp(name, "--latency") == 0) return to_seconds(value, o.latency_ms) && o.latency_ms <= 10000;
    if (std::strcmp(name, "--down") == 0) return to_seconds(value, o.down);
    if (std::strcmp(name, "--rate") == 0) return to_rate(value, o.rate);
    if (std::strcmp(name, "--kinds") == 0) return to_kinds(value, o.kinds);
    if (std::strcmp(name, "--ports") == 0) return to_ports(value, o);
    if (std::strcmp(name, "--seed") == 0) return to_seed(value, o.seed);
    if (std::strcmp(name, "--other") == 0) return to_ip(value, o.other_ip);
    if (std::strcmp(name, "--talker-alias") == 0) return encode_sim_alias(value, o.talker_alias);
    return false;
}

// A null word is refused before strcmp() could read it, and role keeps its value when the word is
// unknown.
bool parse_role(const char* word, Role& role) {
    if (word != nullptr && std::strcmp(word, "repeater") == 0) role = Role::repeater;
    else if (word != nullptr && std::strcmp(word, "master") == 0) role = Role::master;
    else if (word != nullptr && std::strcmp(word, "junk") == 0) role = Role::junk;
    else return false;
    return true;
}

// Takes what the flags left open from the file the daemon itself would read.
bool apply_config(SimOptions& o, const GivenFlags& given) {
    Config cfg;
    std::printf("# reading %s as the daemon would:\n", o.config_path);
    // Any result but 1 counts as failure, and then nothing from the file has reached the options
    // yet.
    if (read_config_file(o.config_path, cfg) != 1) {
        std::printf("# %s: the daemon would not start with this file\n", o.config_path);
        return false;
    }
    if (!given.key) {
        std::memcpy(o.key, cfg.Key, sizeof o.key);
        o.have_key = true;
    }
    // A MasterIP host name is the daemon's to look up: the master then needs --bind.
    if (!given.bind) {
        // The role decides which of the file's addresses is the simulator's own: MasterIP for the
        // master, RptrIP for the repeater and also for junk.
        const char* own = o.role == Role::master ? cfg.MasterIP : cfg.RptrIP;
        // Anything but an IPv4 address leaves bind_ip as it was, and check_options() then reports
        // that no bind address is known.
        if (is_ipv4(own)) std::snprintf(o.bind_ip, sizeof o.bind_ip, "%.15s", own);
    }
    // A port outside 1..65535 is passed over rather than cut to 16 bits, where 65537 would turn
    // into 1.
    if (!given.port && cfg.RptrPort >= 1 && cfg.RptrPort <= 65535) o.port = static_cast<uint16_t>(cfg.RptrPort);
    std::memcpy(o.bridge_id, cfg.MyBridgeID, sizeof o.bridge_id);
    // No flag sets the bridge ID or the timeslots, so these are copied without asking given.
    o.timeslots = cfg.Timeslots;
    return true;
}

// Always returns false, so a check can print its message and fail in one statement.
bool complain(const char* what) {
    std::printf("# corvane-sim: %s\n", what);
    return false;
}

// Has to run after the flags and the file, since it fills in whatever both left open, with
// defaults that depend on the role. The junk and master branches return early, so the checks at
// the end concern the repeater alone.
bool check_options(SimOptions& o) {
    if (!is_ipv4(o.bind_ip)) return complain("no bind address (--bind or RptrIP/MasterIP in --config)");
    // draw_fate() decides both with one draw from 0 to 1, so the shares have to fit in it
    // together: with loss 0.7 and dup 0.4 only 0.3 would be left for doubling.
    if (o.loss + o.dup > 1) return complain("--loss and --dup together exceed 1");
    if (o.role == Role::junk) {
        if (o.daemon_ip[0] == '\0') return complain("the junk role needs --daemon IP");
        if (o.port_count == 0) {
            if (o.port == 0) return complain("no port (--ports, --port or RptrPort in --config)");
            // The configured port joins three fixed ones, which is why a port is required here but
            // not when --ports was given. Only the first four of the eight places are filled, and
            // port_count says so.
            const uint16_t all[4] = {62005, 62006, 62007, o.port};
            std::memcpy(o.ports, all, sizeof all);
            o.port_count = 4;
        }
        // Without a usable --other address the default leaves out the address kind, 15 & ~8 = 7,
        // so the run can still go ahead. Asking for that kind by name without the address fails in
        // the next check.
        if (o.kinds == 0) o.kinds = is_ipv4(o.other_ip) ? JUNK_ALL : JUNK_ALL & ~JUNK_ADDRESS;
        if ((o.kinds & JUNK_ADDRESS) != 0 && !is_ipv4(o.other_ip)) return complain("junk kind \"address\" needs --other IP");
        if (!o.have_key) return complain("no network key (--key or NetworkKey in --config): the wrong trailers are made from it");
        return true;
    }
    // A negative value means --down was not given, as to_seconds() refuses negative numbers. An
    // explicit --down 0 is therefore kept for a master too.
    if (o.down < 0) o.down = o.role == Role::master ? 2 : 0;
    // The role picks the test for the event a step counts from; a step tied to an event of the
    // other role would wait for something that does not come.
    for (int i = 0; i < o.steps.count; ++i)
        if (!(o.role == Role::master ? master_event : repeater_event)(o.steps.steps[i].from))
            return complain(o.role == Role::master ? "the master's steps count from start, go or login"
                                                   : "the repeater's steps count from start, go, registered or alive");
    if (o.role == Role::master) {
        if (o.late > 0) return complain("--late is a repeater option");
        // The master needs a second pass over the steps: their events have passed by now, but
        // their actions may still belong to the repeater.
        for (int i = 0; i < o.steps.count; ++i)
            if (repeater_only(o.steps.steps[i].kind))
                return complain("the master plays only the steps \"call\", \"restart\" and \"stop\"");
        // The master's default is the fixed audio port, whatever --port says.
        if (o.daemon_port == 0) o.daemon_port = DAEMON_AUDIO_PORT;
        return true;
    }
    // The master has returned by now, so it runs without a key.
    if (!o.have_key) return complain("no network key (--key or NetworkKey in --config)");
    if (o.port == 0) return complain("no port (--port or RptrPort in --config)");
    // This has to follow the port check, or it could copy a 0. With --port 50000 alone, the
    // daemon's port becomes 50000 as well.
    if (o.daemon_port == 0) o.daemon_port = o.port;
    return true;
}

}  // namespace

// Works in a fixed order: the role, then each flag, then the file, and the checks last. Every
// failing path has printed its reason before false comes back, so the caller need not add one.
bool parse_options(int argc, char** argv, SimOptions& o) {
    if (argc < 2 || !parse_role(argv[1], o.role)) return complain("the first argument is the role: repeater or master");
    GivenFlags given;
    for (int i = 2; i < argc; ++i) {
        if (switch_flag(argv[i], o)) continue;
        // The bound is tested first, so a flag at the very end of the line fails without argv
        // being read past its last argument.
        if (i + 1 >= argc || !value_flag(argv[i], argv[i + 1], o, given)) {
            std::printf("# corvane-sim: bad or unknown option %s%s%s\n", argv[i], i + 1 < argc ? " " : "",
                        i + 1 < argc ? argv[i + 1] : "");
            return false;
        }
        // Steps over the value just used; the loop's own increment then reaches the next flag.
        ++i;
    }
    if (o.config_path != nullptr && !apply_config(o, given)) return false;
    return check_options(o);
}

void print_usage() {
    std::printf(
        "usage: corvane-sim repeater [--config FILE] [--key HEX] [--bind IP] [--port N]\n"
        "                            [--daemon IP] [--daemon-port N] [--id N] [--peers N]\n"
        "                            [--silent] [--delay S] [--late N]\n"
        "                            [--other-peer IP:PORT] [--other-id N]\n"
        "                            [--loss P] [--dup P] [--loss-seed N] [--down S]\n"
        "                            [--talker-alias TEXT]\n"
        "                            [--at T:ACTION]... [--time S]\n"
        "       corvane-sim master   [--config FILE] [--bind IP] [--silent] [--no-ack]\n"
        "                            [--daemon IP] [--daemon-port N]\n"
        "                            [--audio-port N] [--rdac-port N] [--ack-port N]\n"
        "                            [--loss P] [--dup P] [--loss-seed N] [--jitter MS] [--latency MS]\n"
        "                            [--down S] [--talker-alias TEXT]\n"
        "                            [--at T:call=...|T:restart|T:stop]... [--time S]\n"
        "       corvane-sim junk     [--config FILE] [--key HEX] [--bind IP] --daemon IP [--other IP]\n"
        "                            [--ports P,P,...] [--rate N] [--kinds random,trailer,length,address]\n"
        "                            [--seed N] [--delay S] [--time S]\n"
        "T: seconds after the start, or T+PxN: N times, P seconds apart; either may follow\n"
        "   an event, EVENT+T (EVENT alone: at the event), and waits for it:\n"
        "   go, go2, go3 (the 1st, 2nd, 3rd SIGUSR1), registered, alive (repeater), login (master)\n"
        "--late N: the repeater is off until the daemon's Nth keep-alive request, then up\n"
        "--loss P / --dup P: share of voice bursts not sent / sent twice (seeded by --loss-seed)\n"
        "--jitter MS (master): each voice frame delayed by its own 0..MS ms (seeded), so frames overtake\n"
        "--latency MS (master): each voice frame delayed MS ms more (with --jitter: a path of MS + 0..jitter)\n"
        "--down S: a \"restart\" closes the sockets for S seconds (repeater default 0, master 2)\n"
        "--talker-alias TEXT: every call carries TEXT as its talker alias (ISO-8859-1 where it fits, else\n"
        "   UTF-8; at most 27 octets) in every other superframe: the repeater as current firmware sends it\n"
        "   (a new stream each superframe, the alias LC in burst E, alias bytes in the ID fields), the master\n"
        "   in the embedded LC\n"
        "ACTION: restart | peer-login | peer-keepalive | peer-list=N | stop | call=OPTIONS\n"
        "        | position=REPORT (repeater)\n"
        "OPTIONS, comma-separated (a voice call, packets 60 ms apart):\n"
        "  group | private      opcode 0x80/0x81 (master: call type 1/0), default group\n"
        "  src=N dst=N          DMR IDs (default 2620123 -> 9)\n"
        "  superframes=N        N times the bursts A..F (default 3)\n"
        "  headers=N            voice headers before the bursts, the first DD, repeats 5D (default 1)\n"
        "  ts=1|2               timeslot (default 2)\n"
        "  seed=N | voice=HEX   pseudo-random vocoder frames from seed N (default 1), or every\n"
        "                       frame the 49-bit value HEX\n"
        "  pn=N                 first packet number (default: the simulator's running number)\n"
        "  noterm               no terminator\n"
        "  pn8                  packet numbers count in byte 4 alone (byte 5 stays 0)\n"
        "  skip0                a counter that wraps leaves 0 out (65535 or 255 -> 1)\n"
        "  again=K/J            right after burst K, burst J once more (up to 4 times)\n"
        "  master only:  sync   a sync frame before the first header\n"
        "                err=K/F/A+B  flip A bits of part A's and B bits of part B's codeword\n"
        "                       in vocoder frame F (1..3) of burst K (1..) (up to 4 times)\n"
        "                overtake=MS  the first header leaves MS ms after burst A (which overtakes it)\n"
        "                oldterm=K/D  30 ms after burst K, a stray terminator numbered D behind burst K\n"
        "                       (a repeat from earlier); the call goes on on its grid\n"
        "                oldterm-queued  with oldterm: the stray takes a place of its own 60 ms\n"
        "                       after burst K, and every frame after it leaves 60 ms later\n"
        "                wakeup  as other repeaters send a call: two wake-up frames first (byte 8 0x42,\n"
        "                       bytes 18..19 DD DD, packet 0), 60 ms apart, then the call on its grid,\n"
        "                       with a sync frame (0x42, EE EE, packet 0) 30 ms after every burst D\n"
        "                noterm, as a master call, is a call whose terminator is lost\n"
        "e.g. --at 12:call=group,src=2620123,dst=9,superframes=3,ts=2,headers=2\n"
        "REPORT, comma-separated (a data header, one block without text, then the text\n"
        "in 16-byte blocks, all 40 ms apart):\n"
        "  auto-time-dist | manual | auto-time | unknown\n"
        "                       text layout: the latitude's full stop at text position 17,\n"
        "                       19, 25 or 18, the longitude's 11 after it (default auto-time-dist)\n"
        "  lat=[NS]DDMM.MMMM    latitude (default N4807.1234)\n"
        "  lon=[EW]DDDMM.MMM    longitude (default E01131.234)\n"
        "  speed=N              0..9999, written with at least three digits (default 0)\n"
        "  src=N dst=N          DMR IDs (default 2620123 -> 9)\n"
        "  ts=1|2               timeslot (default 2)\n"
        "  text:TEXT            send TEXT as it is (up to 160 bytes, zero-padded to whole\n"
        "                       blocks) in place of a layout; last, it takes the rest, commas too\n"
        "e.g. --at 10:position=auto-time-dist,src=2620123,dst=5057,lat=N4807.1234,lon=E01131.234,speed=427\n"
        "--config reads a corvane.cfg: the repeater binds RptrIP:RptrPort and signs with\n"
        "NetworkKey, the master binds MasterIP:62006 and :62007. Calls go to --daemon\n"
        "(or the sender of the first datagram), the master's to port 62006. A host name\n"
        "in MasterIP is the daemon's to look up: the master then needs --bind.\n");
}

}  // namespace corvane::sim
