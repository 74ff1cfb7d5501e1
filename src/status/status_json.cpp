// SPDX-License-Identifier: GPL-2.0-or-later
// /status.json, built with nlohmann/json: it does all the escaping.
#include <arpa/inet.h>

#include <cstdio>
#include <ctime>
#include <utility>
#include <nlohmann/json.hpp>

#include "core/byte_order.hpp"
#include "core/monotonic.hpp"
#include "core/version.hpp"
#include "status/status_view.hpp"

namespace corvane {

using nlohmann::json;

// Reads the daemon's live state once into a StatusView and turns such a view into the JSON text of
// /status.json. take_view must run first, since status_json and its part builders read the view
// and not the live sources. Each builder returns one branch of the tree, and status_json joins the
// branches and dumps them in one go. iso_time and direction_name give times and directions one
// spelling throughout. The view borrows the configuration and may point into its own
// master_buffer, so it must not outlive the first, and a plain copy would still point at the old
// buffer.
void take_view(const StatusSources& src, StatusView& out) {
    // The board is copied before the clocks are read. The other way round, a packet booked in
    // between could carry a time later than now_us and give a negative age.
    src.board->snapshot(out.board);
    out.config = src.config;
    out.start_ms = src.start_ms;
    // wall_ms has to be set, as it is called without a test, unlike monotonic_us below. The wall
    // clock serves the times shown and the length of running calls; the monotonic clock serves
    // uptime and packet age.
    out.now_ms = src.wall_ms();
    out.now_us = src.monotonic_us != nullptr ? src.monotonic_us() : monotonic_now_us();
    // Both times must come from the same monotonic clock; a change of the wall clock then leaves
    // the uptime alone. With start_us 5000000 and now_us 12345678 this gives 7345 ms, which
    // daemon_part shows as 7 s.
    out.uptime_ms = (out.now_us - src.start_us) / 1000;
    out.master_logged_in = src.link->master_online.load() > 0;
    in_addr_t master = 0;
    // Three cases: without an address source the configured text is shown as it is; a loaded
    // address is written as a dotted quad into the view's own buffer; a failed load leaves null,
    // which the page shows as "looking up" with the configured name.
    if (src.master == nullptr)
        out.master_address = src.config->MasterIP;
    else if (src.master->load(master))
        out.master_address = inet_ntop(AF_INET, &master, out.master_buffer, sizeof out.master_buffer);
    else
        out.master_address = nullptr;
    // One reading of the count-down for both the JSON's state and /metrics' gauge.
    out.repeater = classify_repeater(src.link->motorola_repeater_online.load(), out.board.links.repeater_ever_alive);
}

// The JSON and the metric labels both use these words, and the page's script compares against the
// first, so a change here must be made there too. Any value other than repeater_to_network gets
// the second name.
const char* direction_name(CallDirection d) {
    return d == CallDirection::repeater_to_network ? "repeater_to_network" : "network_to_repeater";
}

// Expects a time of zero or more, because the milliseconds come from a plain remainder. For
// example 1500 splits into 1 s and 500 ms and gives 1970-01-01T00:00:01.500Z. gmtime_r fills the
// local struct, so concurrent calls share no buffer.
std::string iso_time(int64_t wall_ms) {
    const std::time_t seconds = static_cast<std::time_t>(wall_ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(wall_ms % 1000));
    return text;
}

namespace {

// A negative time means that the event has not happened yet; it becomes null, and the page shows a
// dash for it.
json optional_time(int64_t wall_ms) { return wall_ms < 0 ? json(nullptr) : json(iso_time(wall_ms)); }

const char* call_type(const CallIds& ids) { return ids.is_private ? "private" : "group"; }

json daemon_part(const StatusView& v) {
    const Config& c = *v.config;
    // Made an array explicitly: a default json value would be dumped as null when no slot is
    // added, and the page calls join on this list.
    json slots = json::array();
    for (int ts : {1, 2})
        if (bridges_slot(c.Timeslots, ts)) slots.push_back(ts);
    // nlohmann/json turns a braced list into an object when each element is a pair that starts
    // with a string. One entry of another shape would make the whole list an array.
    return {
        {"version", CORVANE_VERSION},
        {"start_time", iso_time(v.start_ms)},
        {"uptime_s", v.uptime_ms / 1000},
        {"timeslots", slots},
        {"callsign", c.RptrCall},
        {"repeater_id", c.RptrID},
        {"tx_frequency_hz", c.RptrQRGtx},
        {"rx_frequency_hz", c.RptrQRGrx},
    };
}

json repeater_part(const StatusView& v) {
    const Config& c = *v.config;
    const BoardLinks& l = v.board.links;
    // Stays null until a packet has been accepted, which a negative last_accepted_us marks. After
    // that it is a fraction of seconds: a difference of 2500000 us gives 2.5.
    json age = nullptr;
    if (l.last_accepted_us >= 0) age = static_cast<double>(v.now_us - l.last_accepted_us) / 1e6;
    return {
        {"state", repeater_link_name(v.repeater)},
        {"address", c.RptrIP},
        {"port", c.RptrPort},
        {"peer_id", get_be<4>(c.MyBridgeID)},
        {"last_packet_age_s", age},
        {"registrations_sent", v.board.counters.registrations},
        {"trailer_failures", v.board.counters.trailer_failures},
    };
}

// The network path's last five minutes: lateness p95 (an upper bound, the
// histogram's bucket) and the share of frames stood in for; null without frames.
json path_part(const PathWindow& w) {
    // A negative result means that there is no percentile to give, and it is passed on as null and
    // not as a negative lateness.
    const int64_t p95 = lateness_percentile_us(w.lateness_buckets, 95);
    const uint64_t all = w.frames + w.concealed;
    return {
        {"window_s", PATH_WINDOW_MINUTES * 60},
        {"lateness_p95_ms", p95 < 0 ? json(nullptr) : json(static_cast<double>(p95) / 1000.0)},
        {"loss", all == 0 ? json(nullptr) : json(static_cast<double>(w.concealed) / static_cast<double>(all))},
    };
}

// The address in use and the configured text are both sent, so that the page can show one value
// when they are equal and "name = address" when they differ. Both arms of the address choice are
// wrapped in json because a conditional needs one common type.
json master_part(const StatusView& v) {
    const BoardLinks& l = v.board.links;
    return {
        {"logged_in", v.master_logged_in},
        {"address", v.master_address != nullptr ? json(v.master_address) : json(nullptr)},
        {"configured", v.config->MasterIP},  // a dotted quad or the name it follows
        {"logins_sent", v.board.counters.logins},
        {"last_login", optional_time(l.last_login_ms)},
        {"path", path_part(v.board.path)},
        {"identification_acknowledged", l.identification_acknowledged},
    };
}

// What a call in progress and a heard call both show: who, where, and its counts.
json call_part(CallDirection d, std::size_t slot, const CallIds& ids, const CallTally& t) {
    // The slot is written as it was passed in: calls_part adds one to its array index, while
    // heard_part hands over the number stored with the call.
    return {
        {"direction", direction_name(d)},
        {"slot", slot},
        {"source", ids.source},
        {"destination", ids.destination},
        {"type", call_type(ids)},
        {"frames", t.frames},
        {"frames_lost", t.lost},
        {"vocoder_corrected", t.corrected},
        {"vocoder_replaced", t.replaced},
    };
}

// The caller's talker alias, only when one came.
void alias_part(json& j, const CallAlias& alias) {
    // The alias has to end with a NUL, since it is read as a C string. Without an alias the key is
    // absent, not empty, and the page's test against null covers that.
    if (alias[0] != '\0') j["talker_alias"] = alias.data();
}

// The playout clock's view of a call from the network.
void playout_part(json& j, CallDirection d, const CallTally& t) {
    // Calls from the repeater get none of these keys, and the page leaves their cells blank. Only
    // heard_part adds them; a call in progress is shown without them.
    if (d != CallDirection::network_to_repeater) return;
    j["late"] = t.late;
    j["reordered"] = t.reordered;
    j["concealed"] = t.concealed;
    j["playout_delay_ms"] = t.playout_delay_ms;
}

json calls_part(const StatusView& v) {
    json calls = json::array();
    for (std::size_t d = 0; d < CALL_DIRECTIONS; ++d)
        for (std::size_t s = 0; s < BOARD_SLOTS; ++s) {
            // The array has a fixed place for each direction and slot, so the calls come out in
            // that order and not by their start.
            const CallNow& c = v.board.calls[d][s];
            if (!c.active) continue;
            json j = call_part(static_cast<CallDirection>(d), s + 1, c.ids, c.tally);
            alias_part(j, c.talker_alias);
            j["start"] = iso_time(c.start_ms);
            // Measured on the wall clock against the view's now_ms, so a clock step during the
            // call changes the figure. A call begun 4200 ms ago shows 4.2.
            j["duration_s"] = static_cast<double>(v.now_ms - c.start_ms) / 1000.0;
            calls.push_back(std::move(j));
        }
    return calls;
}

json heard_part(const StatusView& v) {
    json heard = json::array();
    // heard_count bounds the loop, not the size of the array, and the entries keep the board's
    // order.
    for (std::size_t i = 0; i < v.board.heard_count; ++i) {
        const HeardCall& h = v.board.heard[i];
        json j = call_part(h.direction, h.slot, h.ids, h.tally);
        alias_part(j, h.talker_alias);
        playout_part(j, h.direction, h.tally);
        j["end"] = iso_time(h.end_ms);
        // The length was stored with the finished call, so unlike that of a running call it is not
        // worked out from the clock here.
        j["duration_s"] = static_cast<double>(h.duration_ms) / 1000.0;
        j["ended_by"] = h.end == CallEnd::terminator ? "terminator" : "timeout";
        heard.push_back(std::move(j));
    }
    return heard;
}

json positions_part(const StatusView& v) {
    json positions = json::array();
    for (std::size_t i = 0; i < v.board.position_count; ++i) {
        const PositionEntry& p = v.board.positions[i];
        // As positions is already an array, the braced list is appended as one object.
        positions.push_back({
            {"time", iso_time(p.time_ms)},
            {"slot", p.slot},
            {"source", p.source},
            {"destination", p.destination},
            {"latitude", p.latitude},
            {"longitude", p.longitude},
            {"speed", p.speed},
        });
    }
    return positions;
}

}  // namespace

std::string status_json(const StatusView& v) {
    // The library's default object type sorts its keys by name, so the order written here is not
    // the order in the output.
    const json j = {
        {"daemon", daemon_part(v)},
        {"repeater_link", repeater_part(v)},
        {"master_link", master_part(v)},
        {"calls_in_progress", calls_part(v)},
        {"last_heard", heard_part(v)},
        {"positions", positions_part(v)},
        {"time", iso_time(v.now_ms)},
    };
    // Texts that came off the air may hold bytes that are not UTF-8: shown
    // replaced, never a failed answer.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace corvane
