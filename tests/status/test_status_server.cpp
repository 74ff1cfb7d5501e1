// SPDX-License-Identifier: GPL-2.0-or-later
// The status server over a board of the test's own: the routes and their
// headers, the limits (connections, request size, methods), and what
// /status.json and /metrics say about the calls published.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <chrono>
#include <set>
#include <thread>
#include <sstream>
#include <vector>

#include "core/version.hpp"
#include "status/http_client.hpp"
#include "status/status_server.hpp"

namespace corvane::test {
namespace {

using nlohmann::json;

// Runs a real status server on a loopback port and checks its answers over TCP. The fixture hands
// the server pointers to a board, link state, config and master address; a test changes these
// first and then fetches, since an answer shows the state at the time of the request. The
// fixture's board and server share the two fixed clocks below, so ages, uptime and timestamps can
// be compared exactly. The tests outside the fixture start servers of their own for failed starts,
// concurrent publishers and connection timeouts, and leave the clocks at their defaults.
int64_t fixed_wall() { return 1'797'000'000'000; }  // 2026-12-11T...
// Microseconds, where fixed_wall counts milliseconds: 90 s on the monotonic clock. Ages are
// differences against this value.
int64_t fixed_mono() { return 90'000'000; }

// The values reappear as literals in the tests' expectations, so a change here must be made there
// too. MyBridgeID[3] = 0x2A, for example, is the peer_id of 42 in the JSON.
Config test_config() {
    Config c;
    std::strcpy(c.RptrCall, "DB0DMO");
    c.RptrID = 262999;
    std::strcpy(c.RptrIP, "192.0.2.2");
    c.RptrPort = 50000;
    std::strcpy(c.MasterIP, "192.0.2.3");
    c.RptrQRGtx = 439412500;
    c.RptrQRGrx = 431812500;
    c.MyBridgeID[3] = 0x2A;
    // Twenty different bytes, 0xA0 to 0xB3, so that a piece of the key can be recognised in an
    // answer; TheNetworkKeyIsNeverShown searches for it.
    for (int i = 0; i < 20; ++i) c.Key[i] = static_cast<uint8_t>(0xA0 + i);
    c.Timeslots = TIMESLOTS_BOTH;
    c.StatusPort = 1;
    return c;
}

// Starts a fresh server and board for each test, so that counters, remembered link states and the
// last heard list begin empty.
class StatusServerTest : public testing::Test {
protected:
    Config config = test_config();
    LinkState link;
    // The same clock functions as the server gets in SetUp. With different ones, a time stamped by
    // the board and an age worked out by the server would not fit together.
    StatusBoard board{BoardClock{fixed_wall, fixed_mono}};
    StatusServer server;
    MasterAddress master;

    void SetUp() override {
        master.store(inet_addr("192.0.2.3"));
        StatusSources s;
        s.master = &master;
        s.board = &board;
        s.link = &link;
        s.config = &config;
        // One hour before now on both clocks, each in its own unit: 3'600'000 ms and 3'600'000'000
        // us. The monotonic start comes out negative (90'000'000 - 3'600'000'000), which does no
        // harm because uptime is a difference: 3600 s.
        s.start_ms = fixed_wall() - 3'600'000;
        s.start_us = fixed_mono() - 3'600'000'000;
        s.wall_ms = fixed_wall;
        s.monotonic_us = fixed_mono;
        testing::internal::CaptureStdout();
        // Port 0 lets the kernel pick a free port, so test binaries can run side by side;
        // server.port() then gives the real one. A failed ASSERT in SetUp keeps the test body from
        // running.
        ASSERT_TRUE(server.start("127.0.0.1", 0, s));
        log_ = testing::internal::GetCapturedStdout();
        ASSERT_NE(server.port(), 0);
    }
    // What start() printed to standard output during SetUp.
    std::string log_;

    // Fetches and parses the current state. The status check does not stop the test, but a body
    // that is not valid JSON makes json::parse throw, which GoogleTest reports as a failure. The
    // result is a copy of that moment: call again after a change.
    json status() {
        const HttpAnswer a = http_get(server.port(), "/status.json");
        EXPECT_EQ(a.status, 200);
        return json::parse(a.body);
    }
};

// One table for the routing rules: a query string is ignored but a trailing slash is not, HEAD
// gives GET's headers without the body, and the method is judged before the path, so PATCH on an
// unknown path is 405 and not 404.
TEST_F(StatusServerTest, RoutesMethodsAndHeaders) {
    struct Case {
        std::string method, path;
        int status;
        std::string content_type;  // "" for any
        bool body;
    };
    // The path of 10,001 characters must still be a plain 404: it is long, but within what the
    // server reads as a request.
    const Case cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", true},
        {"GET", "/status.json", 200, "application/json", true},
        {"GET", "/status.json?since=5", 200, "application/json", true},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", true},
        {"HEAD", "/", 200, "text/html; charset=utf-8", false},
        {"HEAD", "/status.json", 200, "application/json", false},
        {"HEAD", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", false},
        {"GET", "/index.html", 404, "", true},
        {"GET", "/status.json/", 404, "", true},
        {"GET", "/../etc/passwd", 404, "", true},
        {"GET", "/" + std::string(10000, 'a'), 404, "", true},
        {"POST", "/", 405, "", true},
        {"POST", "/status.json", 405, "", true},
        {"PUT", "/metrics", 405, "", true},
        {"DELETE", "/", 405, "", true},
        {"OPTIONS", "/", 405, "", true},
        {"PATCH", "/nowhere", 405, "", true},
    };
    for (const Case& c : cases) {
        const HttpAnswer a = http_get(server.port(), c.path, c.method);
        // Cut to 40 characters, or a failure on the long path would print all of it.
        const std::string what = c.method + " " + c.path.substr(0, 40);
        EXPECT_EQ(a.status, c.status) << what;
        // has_header looks for the text followed by CRLF, so the value must end there: a
        // Cache-Control with further directives after no-store would not match.
        EXPECT_TRUE(a.has_header("Cache-Control: no-store")) << what << "\n" << a.head;
        if (!c.content_type.empty()) {
            EXPECT_TRUE(a.has_header("Content-Type: " + c.content_type)) << what << a.head;
        }
        if (c.status == 405) {
            EXPECT_TRUE(a.has_header("Allow: GET, HEAD")) << what << a.head;
        }
        // Holds for errors too: the 404 and 405 answers carry a body, the HEAD answers none.
        EXPECT_EQ(!a.body.empty(), c.body) << what;
    }
    EXPECT_EQ(log_, "");  // nothing logged per request
}

TEST_F(StatusServerTest, ThePageIsSelfContained) {
    const HttpAnswer a = http_get(server.port(), "/");
    ASSERT_EQ(a.status, 200);
    // The match ends at the first semicolon, so the directives that follow can change without
    // touching this test, while the default must stay 'none'.
    EXPECT_NE(a.head.find("Content-Security-Policy: default-src 'none';"), std::string::npos) << a.head;
    // Nothing from elsewhere: no external script, style, font or image.
    for (const char* outside : {"http://", "https://", "//cdn", "<link", "src=\"", "@import", "url("})
        EXPECT_EQ(a.body.find(outside), std::string::npos) << outside;
    // A relative address, which the browser resolves against the page's own, so no host or port is
    // written into the page.
    EXPECT_NE(a.body.find("fetch(\"status.json\""), std::string::npos);
    EXPECT_NE(a.body.find("name=\"viewport\""), std::string::npos);
    // Data goes in as text, never as markup.
    EXPECT_EQ(a.body.find("innerHTML"), std::string::npos);
}

TEST_F(StatusServerTest, APostWithABodyIsRefusedAndTheServerGoesOn) {
    const std::string body(100000, 'x');
    // http_request gives status 0 if the sending fails, so a 405 needs both the whole 100,000
    // bytes sent and an answer that can still be read. A server that reset the connection in the
    // middle of the upload would fail here.
    const HttpAnswer a = http_request(server.port(), "POST /status.json HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                         std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(a.status, 405);
    EXPECT_EQ(http_get(server.port(), "/status.json").status, 200);
}

TEST_F(StatusServerTest, BadRequestsAreAnsweredOrClosedAndTheServerGoesOn) {
    // The second case gives its length, 11, because the literal contains zero bytes and would
    // otherwise end at the first one.
    const std::string cases[] = {
        "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",  // a 1 MB request line
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(300, '\xAA') + "\r\n\r\n",
        "GARBAGE\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'h') + "\r\n\r\n",
    };
    for (const std::string& c : cases) {
        TcpClient client(server.port());
        ASSERT_TRUE(client.connected());
        client.send_all(c);  // the server may close before all of it is taken
        const HttpAnswer a = parse_answer(client.read_all());
        // Status 0 is what parse_answer leaves when no HTTP answer came back, so a bare close
        // passes as well as an error status. A 2xx or 3xx does not.
        EXPECT_TRUE(a.status == 0 || a.status >= 400) << a.status << " for " << c.substr(0, 20);
        // Asked after each case on a new connection, so a server that stopped is blamed on the
        // request that did it.
        EXPECT_EQ(http_get(server.port(), "/metrics").status, 200);
    }
}

TEST_F(StatusServerTest, ConnectionsOverTheLimitAreRefused) {
    // Owning pointers, because a TcpClient can be neither copied nor moved and its destructor
    // closes the socket.
    std::vector<std::unique_ptr<TcpClient>> idle;
    for (unsigned i = 0; i < STATUS_CONNECTION_LIMIT; ++i) {
        idle.push_back(std::make_unique<TcpClient>(server.port()));
        ASSERT_TRUE(idle.back()->connected());
        // Without the blank line that ends the headers the request stays incomplete, so the server
        // goes on waiting and the connection keeps its place.
        idle.back()->send_all("GET / HTTP/1.1\r\n");  // started, never finished
    }
    // Let the server take them all before the next one arrives.
    usleep(200000);
    TcpClient over(server.port());
    ASSERT_TRUE(over.connected());  // the kernel's backlog accepts; the server closes it at once
    // The result is ignored: the server may have closed the connection already, and then the send
    // fails.
    over.send_all("GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n");
    // closed_by_server reads one byte and is false if there is one, so the refusal must be a bare
    // close: an error answer sent first would fail this.
    EXPECT_TRUE(over.closed_by_server());
    // Closes all the held sockets. The pause after it gives the server time to notice and free
    // their places, or the last request could be refused as well.
    idle.clear();
    usleep(200000);
    EXPECT_EQ(http_get(server.port(), "/status.json").status, 200);
}

// Publishes one finished call from the repeater, one finished and one running call from the
// network, then checks that each value reaches its own JSON field. The numbers differ so that
// swapped fields show up.
TEST_F(StatusServerTest, TheJsonNamesTheDaemonTheLinksAndTheCalls) {
    link.motorola_repeater_online = 12;
    link.master_online = 1;
    board.repeater_alive();
    board.registration();
    // 1.5 s before the fixed now, expected below as last_packet_age_s: (90'000'000 - 88'500'000)
    // us.
    board.accepted(fixed_mono() - 1'500'000);
    board.login();
    board.rdac_acknowledgement();
    // Source, destination and whether the call is private: false appears as "group" in the JSON,
    // true as "private".
    board.call_start(CallDirection::repeater_to_network, 2, {2620123, 9, false});
    board.call_tally(CallDirection::repeater_to_network, 2, {15, 0, 0, 0});
    board.call_end(CallDirection::repeater_to_network, 2, CallEnd::terminator);
    board.call_start(CallDirection::network_to_repeater, 1, {2620456, 2620123, true});
    // Quote, angle bracket, backslash and a non-ASCII letter: the JSON must escape what it has to,
    // and the parsed text must equal this one exactly.
    board.call_alias(CallDirection::network_to_repeater, 1, "DL1\"<b>\u00e9\\");
    // In order: frames, frames lost, vocoder frames corrected and vocoder frames replaced, as the
    // 20, 2, 3 and 1 read back below show.
    board.call_tally(CallDirection::network_to_repeater, 1, {20, 2, 3, 1});
    board.call_end(CallDirection::network_to_repeater, 1, CallEnd::timeout);
    // No call_end follows, so this call belongs in calls_in_progress and must not be counted in
    // last_heard.
    board.call_start(CallDirection::network_to_repeater, 2, {2620999, 91, false});
    board.call_tally(CallDirection::network_to_repeater, 2, {4, 0, 0, 0});
    board.call_alias(CallDirection::network_to_repeater, 2, "N0MJS");
    board.position(2, 2620123, 5057, "N4807.123", "E01131.23", "42");

    const json s = status();
    const json& d = s["daemon"];
    EXPECT_EQ(d["version"], CORVANE_VERSION);
    EXPECT_EQ(d["callsign"], "DB0DMO");
    EXPECT_EQ(d["repeater_id"], 262999);
    EXPECT_EQ(d["timeslots"], json({1, 2}));
    EXPECT_EQ(d["tx_frequency_hz"], 439412500);
    EXPECT_EQ(d["uptime_s"], 3600);
    EXPECT_EQ(d["start_time"], iso_time(fixed_wall() - 3'600'000));
    const json& r = s["repeater_link"];
    EXPECT_EQ(r["state"], "alive");
    EXPECT_EQ(r["address"], "192.0.2.2");
    EXPECT_EQ(r["port"], 50000);
    EXPECT_EQ(r["peer_id"], 42);
    EXPECT_DOUBLE_EQ(r["last_packet_age_s"].get<double>(), 1.5);
    EXPECT_EQ(r["registrations_sent"], 1);
    const json& m = s["master_link"];
    EXPECT_EQ(m["logged_in"], true);
    EXPECT_EQ(m["address"], "192.0.2.3");
    EXPECT_EQ(m["logins_sent"], 1);
    // The board stamps the login with its own wall clock, which stands still here, so the time is
    // exactly now.
    EXPECT_EQ(m["last_login"], iso_time(fixed_wall()));
    EXPECT_EQ(m["identification_acknowledged"], true);

    // ASSERT and not EXPECT, because the next line takes element 0, which an empty array does not
    // have.
    ASSERT_EQ(s["calls_in_progress"].size(), 1u);
    const json& now = s["calls_in_progress"][0];
    EXPECT_EQ(now["direction"], "network_to_repeater");
    EXPECT_EQ(now["slot"], 2);
    EXPECT_EQ(now["source"], 2620999);
    EXPECT_EQ(now["destination"], 91);
    EXPECT_EQ(now["type"], "group");
    EXPECT_EQ(now["frames"], 4);
    EXPECT_EQ(now["talker_alias"], "N0MJS");

    ASSERT_EQ(s["last_heard"].size(), 2u);
    // The call from the network ended last, so it comes first, though its slot number is the lower
    // one.
    const json& newest = s["last_heard"][0];
    EXPECT_EQ(newest["direction"], "network_to_repeater");
    EXPECT_EQ(newest["slot"], 1);
    EXPECT_EQ(newest["source"], 2620456);
    EXPECT_EQ(newest["type"], "private");
    EXPECT_EQ(newest["frames"], 20);
    EXPECT_EQ(newest["frames_lost"], 2);
    EXPECT_EQ(newest["vocoder_corrected"], 3);
    EXPECT_EQ(newest["vocoder_replaced"], 1);
    EXPECT_EQ(newest["ended_by"], "timeout");
    EXPECT_EQ(newest["talker_alias"], "DL1\"<b>\u00e9\\") << "the text as it came, escaped by the JSON only";
    EXPECT_EQ(s["last_heard"][1]["source"], 2620123);
    EXPECT_FALSE(s["last_heard"][1].contains("talker_alias")) << "absent when none came";
    EXPECT_EQ(s["last_heard"][1]["ended_by"], "terminator");

    ASSERT_EQ(s["positions"].size(), 1u);
    EXPECT_EQ(s["positions"][0]["latitude"], "N4807.123");
    EXPECT_EQ(s["positions"][0]["speed"], "42");
}

// MasterIP a host name: the address shown is the one the daemon follows now,
// none while the name has not resolved.
TEST_F(StatusServerTest, TheMasterAddressFollowsTheName) {
    std::strcpy(config.MasterIP, "master.example.net");
    master.store(inet_addr("192.0.2.9"));
    json m = status()["master_link"];
    EXPECT_EQ(m["address"], "192.0.2.9");
    EXPECT_EQ(m["configured"], "master.example.net");
    // With no address to follow, the JSON must say null and not repeat the last one. The
    // configured name stays, so a reader can see what is being looked up.
    master.forget();
    m = status()["master_link"];
    EXPECT_TRUE(m["address"].is_null());
    EXPECT_EQ(m["configured"], "master.example.net");
}

TEST_F(StatusServerTest, TheNetworkKeyIsNeverShown) {
    // The key as 40 lower-case hex digits, two for each of its 20 bytes; h has room for two digits
    // and the terminating zero.
    std::string key_hex;
    for (uint8_t b : config.Key) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        key_hex += h;
    }
    for (const char* path : {"/status.json", "/metrics", "/"}) {
        std::string body = http_get(server.port(), path).body;
        // Lower case on both sides, so a key printed in capitals is found too. The cast to
        // unsigned char is needed because tolower is undefined for negative values, which bytes of
        // UTF-8 text can be.
        for (char& ch : body) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The first 12 digits, six bytes, are enough to match, so a shortened key is caught as
        // well as a whole one.
        EXPECT_EQ(body.find(key_hex.substr(0, 12)), std::string::npos) << path;
        EXPECT_EQ(body.find("networkkey"), std::string::npos) << path;
        EXPECT_EQ(body.find("network_key"), std::string::npos) << path;
    }
}

TEST_F(StatusServerTest, LinkStates) {
    struct Case {
        int32_t repeater_online;
        bool ever_alive;
        const char* state;
        const char* gauge;  // /metrics' line for the same state
    };
    // Order matters: once alive, the board remembers.
    const Case cases[] = {{0, false, "registering", "corvane_repeater_link_up 0\n"},
                          {20, true, "alive", "corvane_repeater_link_up 1\n"},
                          {0, true, "silent", "corvane_repeater_link_up 0\n"}};
    for (const Case& c : cases) {
        // The count alone cannot tell "registering" from "silent", as both have 0; the difference
        // is whether repeater_alive() was ever called on this board. The gauge is 1 for "alive"
        // and 0 for the other two.
        link.motorola_repeater_online = c.repeater_online;
        if (c.ever_alive) board.repeater_alive();
        EXPECT_EQ(status()["repeater_link"]["state"], c.state);
        EXPECT_NE(http_get(server.port(), "/metrics").body.find(c.gauge), std::string::npos) << c.state;
    }
    const json s = status();
    // Neither accepted() nor login() was called, so there is no time to show: null, not an age of
    // 0 or a date at the epoch.
    EXPECT_TRUE(s["repeater_link"]["last_packet_age_s"].is_null());
    EXPECT_TRUE(s["master_link"]["last_login"].is_null());
    EXPECT_EQ(s["master_link"]["logged_in"], false);
}

TEST_F(StatusServerTest, BytesOffTheAirThatAreNotUtf8StillGiveJson) {
    // The first literal is split in two because a hex escape takes in all hex digits after it:
    // unsplit, the 07 would become part of \xfe.
    board.position(1, 1, 2, "N\xff\xfe" "07.12", "E\x01\"<x>", "4\\2");
    // The parser rejects invalid UTF-8, so getting past this line shows that the server replaced
    // or removed the two bad bytes. What the latitude becomes is left open.
    const json s = status();
    ASSERT_EQ(s["positions"].size(), 1u);
    EXPECT_EQ(s["positions"][0]["longitude"], "E\x01\"<x>");
    EXPECT_EQ(s["positions"][0]["speed"], "4\\2");
}

TEST_F(StatusServerTest, FiftyLastHeardNewestFirst) {
    // Sources 3000000 to 3000069. With 50 kept, the newest is 3000069 and the oldest 3000069 - 49
    // = 3000020; the first 20 calls have dropped out.
    for (uint32_t i = 0; i < 70; ++i) {
        board.call_start(CallDirection::repeater_to_network, 2, {3000000 + i, 9, false});
        board.call_end(CallDirection::repeater_to_network, 2, CallEnd::terminator);
    }
    const json heard = status()["last_heard"];
    ASSERT_EQ(heard.size(), 50u);
    EXPECT_EQ(heard[0]["source"], 3000069);
    EXPECT_EQ(heard[49]["source"], 3000020);
}

// The text format's rules as this test reads them; promtool checks the real
// output in CI (.ci/steps/67-status.sh).
TEST_F(StatusServerTest, MetricsFamiliesHaveHelpTypeAndTheirLabels) {
    // Left running on purpose: the calls in progress gauge must read 1, and the 9 frames must be
    // in the total before the call ends.
    board.call_start(CallDirection::repeater_to_network, 1, {1, 2, false});
    board.call_tally(CallDirection::repeater_to_network, 1, {9, 0, 0, 0});
    board.drop(CallDirection::network_to_repeater, FrameDrop::full_queue);
    // Chosen around the bucket bounds: 0 and 1000 us fall within 0.001 s, 1001 just misses it and
    // lands in 0.0025, 70000 in 0.1, and 2 s lies above the 1 s bucket, so it shows in +Inf. That
    // last one is also flagged late, hence a late total of 1. The sum is 2'072'001 us, printed as
    // 2.072.
    for (int64_t us : {0, 1000, 1001, 70000, 2000000}) board.frame_lateness(2, us, us > 1000000, 0);
    board.playout_delay(2, 70000);
    const HttpAnswer a = http_get(server.port(), "/metrics");
    ASSERT_EQ(a.status, 200);
    std::istringstream in(a.body);
    std::string line, family, type;
    std::set<std::string> families;
    // Name, optional labels, one space, value. The value part has no letters but e, so NaN or Inf
    // as a sample's value fails; +Inf as a bucket's label is fine, since label text is free up to
    // the quote.
    const std::regex sample(R"(^([a-z_]+)(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? (-?[0-9.e+-]+)$)");
    while (std::getline(in, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            family = line.substr(7, line.find(' ', 7) - 7);
            // insert() reports false for a name already in the set, so a family declared twice
            // fails.
            EXPECT_TRUE(families.insert(family).second) << family;
            EXPECT_EQ(family.rfind("corvane_", 0), 0u) << family;
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            // Both prefixes are 7 characters long, so the name starts at 7 here as well. It must
            // be the family of the last HELP line, which ties each TYPE to its HELP.
            EXPECT_EQ(line.substr(7, family.size()), family);
            type = line.substr(8 + family.size());
            if (type == "counter") {
                EXPECT_EQ(family.substr(family.size() - 6), "_total") << family;
            }
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
        // A histogram's samples carry one of three suffixes after the family name; for the other
        // types the sample's name is the family name itself. Both rules rely on family and type
        // still holding the values of the last HELP and TYPE lines.
        if (type == "histogram") {
            EXPECT_TRUE(m[1].str() == family + "_bucket" || m[1].str() == family + "_sum" ||
                        m[1].str() == family + "_count")
                << line;
        } else {
            EXPECT_EQ(m[1].str(), family) << line;
        }
    }
    // The set was filled from HELP lines, so a family has to be declared even when it has nothing
    // to report yet.
    for (const char* f : {"corvane_build_info", "corvane_start_time_seconds", "corvane_repeater_link_up",
                          "corvane_master_link_up", "corvane_calls_total", "corvane_voice_frames_total",
                          "corvane_frames_dropped_total", "corvane_trailer_failures_total",
                          "corvane_registrations_total", "corvane_logins_total", "corvane_rdac_acknowledgements_total",
                          "corvane_vocoder_frames_corrected_total", "corvane_vocoder_frames_replaced_total",
                          "corvane_position_reports_total", "corvane_calls_in_progress",
                          "corvane_network_frames_late_total", "corvane_network_frames_reordered_total",
                          "corvane_network_frames_concealed_total", "corvane_network_playout_delay_seconds",
                          "corvane_network_frame_lateness_seconds"})
        EXPECT_TRUE(families.count(f)) << f;
    EXPECT_NE(a.body.find("corvane_build_info{version=\"" + std::string(CORVANE_VERSION) + "\"} 1\n"), std::string::npos);
    EXPECT_NE(a.body.find("corvane_voice_frames_total{direction=\"repeater_to_network\",slot=\"1\"} 9\n"),
              std::string::npos);
    EXPECT_NE(a.body.find("corvane_calls_in_progress{direction=\"repeater_to_network\",slot=\"1\"} 1\n"),
              std::string::npos);
    EXPECT_NE(a.body.find("corvane_frames_dropped_total{direction=\"network_to_repeater\",reason=\"full_queue\"} 1\n"),
              std::string::npos);
    // Buckets count up to and including their bound, cumulatively; +Inf is the count.
    for (const char* want : {"corvane_network_frame_lateness_seconds_bucket{slot=\"2\",le=\"0.001\"} 2\n",
                             "corvane_network_frame_lateness_seconds_bucket{slot=\"2\",le=\"0.0025\"} 3\n",
                             "corvane_network_frame_lateness_seconds_bucket{slot=\"2\",le=\"0.1\"} 4\n",
                             "corvane_network_frame_lateness_seconds_bucket{slot=\"2\",le=\"1\"} 4\n",
                             "corvane_network_frame_lateness_seconds_bucket{slot=\"2\",le=\"+Inf\"} 5\n",
                             "corvane_network_frame_lateness_seconds_count{slot=\"2\"} 5\n",
                             "corvane_network_frame_lateness_seconds_sum{slot=\"2\"} 2.072\n",
                             "corvane_network_frames_late_total{slot=\"2\"} 1\n",
                             "corvane_network_playout_delay_seconds{slot=\"2\"} 0.070\n"})
        EXPECT_NE(a.body.find(want), std::string::npos) << want << a.body;
}

TEST(StatusServerStart, AnAddressInUseIsNamedAndNothingRuns) {
    LinkState link;
    StatusBoard board;
    Config config = test_config();
    StatusSources s{&board, &link, &config};
    StatusServer first, second;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(first.start("127.0.0.1", 0, s));
    // The first server still holds this port, so the bind must fail, and the message must give
    // address, port and the system's reason.
    EXPECT_FALSE(second.start("127.0.0.1", first.port(), s));
    // Host names are not looked up: the address must be numeric, and this start fails on that
    // whatever the port.
    EXPECT_FALSE(second.start("localhost", 8080, s));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(second.running());
    EXPECT_NE(out.find("Can not start the status server on 127.0.0.1:" + std::to_string(first.port()) +
                       ": Address already in use\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("localhost is not a dotted quad"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// The server's thread takes snapshots while two publishers run calls on
// both slots, as the reader threads do.
TEST(StatusServerThreads, AnswersWhileTheReadersPublish) {
    LinkState link;
    StatusBoard board;
    Config config = test_config();
    StatusServer server;
    ASSERT_TRUE(server.start("127.0.0.1", 0, StatusSources{&board, &link, &config}));
    std::atomic<bool> stop{false};
    // One thread per direction, so no two threads publish on the same direction and slot; what
    // they share is the board, with each other and with the server's thread.
    auto publisher = [&](CallDirection d) {
        for (uint32_t c = 0; !stop.load(); ++c)
            for (int slot : {1, 2}) {
                board.call_start(d, slot, {c, 9, false});
                // Tallies are running totals and not increments: after 1, 2 and 3 the call has 3
                // frames, not 6.
                for (uint32_t f = 1; f <= 3; ++f) board.call_tally(d, slot, {f, 0, 0, 0});
                board.call_end(d, slot, CallEnd::terminator);
            }
    };
    std::thread a(publisher, CallDirection::repeater_to_network), b(publisher, CallDirection::network_to_repeater);
    for (int i = 0; i < 30; ++i) {
        const HttpAnswer s = http_get(server.port(), "/status.json");
        ASSERT_EQ(s.status, 200);
        const json j = json::parse(s.body);
        // Each call ends with exactly 3 frames, so another number would mean that a snapshot
        // caught an entry half written.
        for (const json& h : j["last_heard"]) EXPECT_EQ(h["frames"], 3);
        EXPECT_EQ(http_get(server.port(), "/metrics").status, 200);
    }
    // The publishers loop until they see this, so it has to come before the joins.
    stop = true;
    a.join();
    b.join();
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// A client that keeps sending, a byte at a time, is closed once its
// connection is as old as the timeout (1 s here, 10 s in the daemon); an
// idle one too; the server answers others all the while.
TEST(StatusServerTimeout, ASlowClientAndAnIdleOneAreClosed) {
    LinkState link;
    StatusBoard board;
    Config config = test_config();
    StatusServer server;
    // The last argument is the timeout in seconds, shortened so that the test need not wait for
    // the daemon's.
    ASSERT_TRUE(server.start("127.0.0.1", 0, StatusSources{&board, &link, &config}, 1));
    TcpClient slow(server.port()), idle(server.port());
    ASSERT_TRUE(slow.connected());
    ASSERT_TRUE(idle.connected());
    // 144 bytes without the closing blank line. At up to 100 ms a byte they last about 14 s, far
    // beyond the 1 s timeout, so the client does not run out of things to send before it is
    // closed.
    const std::string text = "GET /status.json HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a');
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (char c : text) {
        // The check for a close is also the pacing: with nothing to read it waits the full 100 ms
        // before the next byte. A timeout that restarted with every byte would thus never run out.
        if (!slow.send_all(std::string_view(&c, 1)) || slow.closed_by_server(100)) {
            closed = true;
            break;
        }
        // Gives up after 8 s, so a server that does not close the connection fails the test sooner
        // than the text runs out.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(8)) break;
    }
    const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(closed) << "still open after " << lived << " s";
    // Slightly under the 1 s timeout, because the clock here starts after the connection was made
    // and so measures a little less than its age. A much earlier close would mean the client was
    // dropped for another reason.
    EXPECT_GE(lived, 0.9);
    // This client has sent nothing at all, so its close cannot depend on data arriving.
    EXPECT_TRUE(idle.closed_by_server(3000));
    EXPECT_EQ(http_get(server.port(), "/status.json").status, 200);
}

}  // namespace
}  // namespace corvane::test
