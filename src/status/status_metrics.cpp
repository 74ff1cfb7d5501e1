// SPDX-License-Identifier: GPL-2.0-or-later
// /metrics in the Prometheus text exposition format 0.0.4: every family with
// its HELP and TYPE lines, counters ending in _total.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/version.hpp"
#include "status/status_view.hpp"

namespace corvane {

namespace {

// Builds the text of /metrics in one growing string. status_metrics goes through a view that
// take_view has filled, opens each family with family() and then adds its samples. That order is
// required: family() writes the header lines and also sets the name that the following samples
// carry. Every sample, whatever its value type, ends in sample_text, and take() hands the finished
// text over at the end. The small helpers build label sets with slots numbered from 1.
class Exposition {
public:
    // The help text is written as given, without escaping, so it must not hold a line break: that
    // would end the HELP line early.
    void family(const char* name, const char* type, const char* help) {
        // Only the pointer is kept, so the name must live as long as samples are added to the
        // family; string literals do.
        name_ = name;
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += help;
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    // One sample of the current family; labels already in {...} form or empty.
    // Seconds, to the millisecond.
    void sample(const std::string& labels, double value) {
        // Fixed to three decimals, so anything finer is rounded away: 0.0126 becomes 0.013.
        char number[40];
        std::snprintf(number, sizeof number, "%.3f", value);
        sample_text(labels, number);
    }
    // The overload for counts, written without a fraction. Callers cast to uint64_t because a
    // plain int or unsigned would fit this overload and the double one equally well and would not
    // compile. The largest value has 20 digits, which fits the buffer.
    void sample(const std::string& labels, uint64_t value) {
        char number[24];
        std::snprintf(number, sizeof number, "%" PRIu64, value);
        sample_text(labels, number);
    }
    // A sample under another name of the family (a histogram's _bucket, _sum, _count).
    template <typename V>
    void sample_named(const char* name, const std::string& labels, V value) {
        // sample() takes its name from name_, so the name is swapped for one line and then put
        // back; a later plain sample belongs to the family again. No header lines are written for
        // the other name.
        const char* family = name_;
        name_ = name;
        sample(labels, value);
        name_ = family;
    }
    // Moves the text out instead of copying it, so this has to be the last call on the object.
    std::string take() { return std::move(text_); }

private:
    // One line per sample: the name, the labels directly after it, a space and the value, as in
    // corvane_logins_total 3.
    void sample_text(const std::string& labels, const char* number) {
        text_ += name_;
        text_ += labels;
        text_ += ' ';
        text_ += number;
        text_ += '\n';
    }
    std::string text_;
    const char* name_ = "";
};

// Indexed by the same number as the drops counters, so the order must follow theirs. Each place
// needs a name: one left out would be a null pointer, which must not be appended to a std::string.
const char* const kDropReasons[FRAME_DROP_REASONS] = {"old_number", "other_source", "full_queue", "bad_length"};

// The slot index counts from 0 and the label from 1, so s = 0 gives slot="1", the same numbering
// as in the JSON.
std::string dir_slot(std::size_t d, std::size_t s) {
    return std::string("{direction=\"") + direction_name(static_cast<CallDirection>(d)) + "\",slot=\"" +
           std::to_string(s + 1) + "\"}";
}

std::string slot_label(std::size_t s) { return "{slot=\"" + std::to_string(s + 1) + "\"}"; }

// Writes one family with a sample for each pair of direction and slot, zeros included, so the
// series exist before the first call. v is called with the two indexes; its result is cast so that
// it reaches the whole-number overload, even where a lambda returns a plain 1u or 0u.
template <typename Value>
void per_dir_slot(Exposition& e, const char* name, const char* type, const char* help, const Value& v) {
    e.family(name, type, help);
    for (std::size_t d = 0; d < CALL_DIRECTIONS; ++d)
        for (std::size_t s = 0; s < BOARD_SLOTS; ++s) e.sample(dir_slot(d, s), static_cast<uint64_t>(v(d, s)));
}

}  // namespace

std::string status_metrics(const StatusView& v) {
    const BoardCounters& c = v.board.counters;
    Exposition e;
    // The version is text and a sample's value must be a number, so the version travels in the
    // label.
    e.family("corvane_build_info", "gauge", "The daemon's version; always 1.");
    e.sample(std::string("{version=\"") + CORVANE_VERSION + "\"}", uint64_t{1});
    e.family("corvane_start_time_seconds", "gauge", "When the daemon started, in seconds since the epoch.");
    e.sample("", static_cast<double>(v.start_ms) / 1000.0);
    e.family("corvane_repeater_link_up", "gauge", "1 while the Motorola repeater answers the keep-alives.");
    // Only alive counts as up; the other states all give 0 here, while the JSON names them.
    e.sample("", uint64_t{v.repeater == RepeaterLink::alive ? 1u : 0u});
    e.family("corvane_master_link_up", "gauge", "1 while the daemon is logged in at the master.");
    e.sample("", uint64_t{v.master_logged_in ? 1u : 0u});

    per_dir_slot(e, "corvane_calls_total", "counter", "Calls started, by direction and timeslot.",
                 [&](std::size_t d, std::size_t s) { return c.calls[d][s]; });
    // Read from the board's current calls, not from the counters: c.calls above only counts
    // starts, while this falls back to 0 when the call is over.
    per_dir_slot(e, "corvane_calls_in_progress", "gauge", "Calls in progress, by direction and timeslot.",
                 [&](std::size_t d, std::size_t s) { return v.board.calls[d][s].active ? 1u : 0u; });
    per_dir_slot(e, "corvane_voice_frames_total", "counter", "Voice frames passed on, by direction and timeslot.",
                 [&](std::size_t d, std::size_t s) { return c.frames[d][s]; });
    per_dir_slot(e, "corvane_frames_lost_total", "counter",
                 "Packet numbers skipped within calls (gaps in the sender's numbering), by direction and timeslot.",
                 [&](std::size_t d, std::size_t s) { return c.lost[d][s]; });

    // Built by hand because the second label is a reason and not a slot, so per_dir_slot does not
    // fit.
    e.family("corvane_frames_dropped_total", "counter", "Frames not passed on, by direction and reason.");
    for (std::size_t d = 0; d < CALL_DIRECTIONS; ++d)
        for (std::size_t r = 0; r < FRAME_DROP_REASONS; ++r)
            e.sample(std::string("{direction=\"") + direction_name(static_cast<CallDirection>(d)) + "\",reason=\"" +
                         kDropReasons[r] + "\"}",
                     c.drops[d][r]);

    // These counters have no direction index: they concern frames from the master only, so the
    // slot is the only label.
    e.family("corvane_vocoder_frames_corrected_total", "counter",
             "Vocoder frames from the master whose bit errors the FEC corrected, by timeslot.");
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) e.sample(slot_label(s), c.vocoder_corrected[s]);
    e.family("corvane_vocoder_frames_replaced_total", "counter",
             "Vocoder frames from the master beyond repair, replaced by silence, by timeslot.");
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) e.sample(slot_label(s), c.vocoder_replaced[s]);
    e.family("corvane_position_reports_total", "counter", "Position reports decoded, by timeslot.");
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) e.sample(slot_label(s), c.positions[s]);

    e.family("corvane_network_frames_late_total", "counter",
             "Frames from the master that came after their stand-in had left, by timeslot.");
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) e.sample(slot_label(s), c.late[s]);
    e.family("corvane_network_frames_reordered_total", "counter",
             "Frames from the master that overtook each other on the path and were put back in order, by timeslot.");
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) e.sample(slot_label(s), c.reordered[s]);
    e.family("corvane_network_frames_concealed_total", "counter",
             "Stand-ins sent to the repeater for frames from the master that were not there in time, by timeslot.");
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) e.sample(slot_label(s), c.concealed[s]);
    e.family("corvane_network_playout_delay_seconds", "gauge",
             "Each timeslot's playout delay for calls from the master now.");
    // Kept in microseconds and shown in seconds, the base unit of the format: 60000 becomes 0.060.
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s)
        e.sample(slot_label(s), static_cast<double>(c.playout_delay_us[s]) / 1e6);
    e.family("corvane_network_frame_lateness_seconds", "histogram",
             "Arrival of each frame from the master against its place on the playout grid, by timeslot.");
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) {
        // Starts again for each slot, since each slot label is a histogram of its own.
        uint64_t cumulative = 0;
        const std::string slot = std::to_string(s + 1);
        for (std::size_t b = 0; b < LATENESS_BUCKETS; ++b) {
            // The board counts a frame in one bucket only, while the format wants each bucket to
            // include all the lower ones. Counts of 5, 3 and 2 are therefore written as 5, 8 and
            // 10.
            cumulative += c.lateness_buckets[s][b];
            char le[24];
            // The bucket after the last bound has no upper limit and must be labelled +Inf. This
            // relies on LATENESS_BUCKETS being one more than the number of bounds. %g drops
            // trailing zeros, so a bound of 5000 us reads 0.005.
            if (b < LATENESS_BOUNDS_US.size())
                std::snprintf(le, sizeof le, "%g", static_cast<double>(LATENESS_BOUNDS_US[b]) / 1e6);
            else
                std::snprintf(le, sizeof le, "+Inf");
            e.sample_named("corvane_network_frame_lateness_seconds_bucket",
                           std::string("{slot=\"") + slot + "\",le=\"" + le + "\"}", cumulative);
        }
        // Goes through the double overload, so the sum is shown to the millisecond although it is
        // kept in microseconds.
        e.sample_named("corvane_network_frame_lateness_seconds_sum", slot_label(s),
                       static_cast<double>(c.lateness_sum_us[s]) / 1e6);
        // After the loop cumulative holds all the slot's frames, so the count equals the +Inf
        // bucket, as the format demands.
        e.sample_named("corvane_network_frame_lateness_seconds_count", slot_label(s), cumulative);
    }

    e.family("corvane_trailer_failures_total", "counter",
             "Datagrams on the Motorola link refused by the authentication trailer check.");
    e.sample("", c.trailer_failures);
    e.family("corvane_registrations_total", "counter", "Registration requests sent to the repeater.");
    e.sample("", c.registrations);
    e.family("corvane_logins_total", "counter", "Logins sent to the master.");
    e.sample("", c.logins);
    e.family("corvane_rdac_acknowledgements_total", "counter",
             "Acknowledgements of the identification taken from the master.");
    e.sample("", c.rdac_acknowledgements);
    e.family("corvane_repeater_last_packet_age_seconds", "gauge",
             "Seconds since the last packet from the Motorola link passed the trailer check; -1 before the first.");
    // A sample needs a number, so -1 stands where the JSON has null. Both arms are double, which
    // picks the overload with decimals: an age of 2500000 us is written as 2.500.
    e.sample("", v.board.links.last_accepted_us < 0 ? -1.0
                                                     : static_cast<double>(v.now_us - v.board.links.last_accepted_us) / 1e6);
    return e.take();
}

}  // namespace corvane
