// SPDX-License-Identifier: GPL-2.0-or-later
#include "record_queries.hpp"

#include <cstdio>

namespace corvane::e2e {

// Filters and searches the datagrams and output lines that a run recorded, so that tests can state
// expectations on them. The filters return copies in the original order and can be chained, for
// instance received() on the result of after(). Searches by time give NEVER when nothing matches.
std::vector<Datagram> received(const std::vector<Datagram>& all, uint8_t opcode) {
    std::vector<Datagram> out;
    for (const Datagram& d : all)
        if (d.rx && d.opcode() == opcode) out.push_back(d);
    return out;
}

std::vector<Datagram> received_of_length(const std::vector<Datagram>& all, std::size_t len) {
    std::vector<Datagram> out;
    for (const Datagram& d : all)
        if (d.rx && d.bytes.size() == len) out.push_back(d);
    return out;
}

std::vector<Datagram> sent(const std::vector<Datagram>& all, uint8_t first_byte) {
    std::vector<Datagram> out;
    for (const Datagram& d : all)
        if (!d.rx && d.opcode() == first_byte) out.push_back(d);
    return out;
}

// A datagram at exactly t is kept.
std::vector<Datagram> after(const std::vector<Datagram>& all, double t) {
    std::vector<Datagram> out;
    for (const Datagram& d : all)
        if (d.t >= t) out.push_back(d);
    return out;
}

// Compares the wall fields rather than t, and a span of zero counts as not before.
std::vector<Datagram> not_before(const std::vector<Datagram>& all, const Datagram& d) {
    std::vector<Datagram> out;
    for (const Datagram& x : all)
        if (wall_span(d.wall, x.wall) >= 0) out.push_back(x);
    return out;
}

// Takes the front element, not the minimum, so the list must be in time order.
double first_time(const std::vector<Datagram>& all) { return all.empty() ? NEVER : all.front().t; }

// A line at exactly `from` counts, unlike in call_after, where the time must be later.
double line_time(const std::vector<TimedLine>& lines, const std::string& text, double from) {
    for (const TimedLine& l : lines)
        if (l.t >= from && l.text.find(text) != std::string::npos) return l.t;
    return NEVER;
}

int count_lines(const std::vector<TimedLine>& lines, const std::string& text) {
    int n = 0;
    for (const TimedLine& l : lines)
        if (l.text.find(text) != std::string::npos) ++n;
    return n;
}

// Drops everything from an escape character through the next 'm', which the loop's own increment
// steps over: "\033[32mok\033[0m" becomes "ok". With no 'm' after it, the rest of the text is
// dropped.
std::string without_colour(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\033') {
            out += text[i];
            continue;
        }
        while (i < text.size() && text[i] != 'm') ++i;
    }
    return out;
}

bool has_line(const std::vector<TimedLine>& lines, const std::string& text) {
    // The whole line must be equal once colours are removed, whereas count_lines accepts a match
    // anywhere in the raw text.
    for (const TimedLine& l : lines)
        if (without_colour(l.text) == text) return true;
    return false;
}

PlayedCall call_after(const std::vector<TimedLine>& lines, double after) {
    PlayedCall c;
    for (const TimedLine& l : lines) {
        // Two phases: find a start line later than `after`, then take the first sent line
        // following it.
        if (c.started < 0) {
            const bool call = l.text.find("# call") != std::string::npos && l.text.find(" starts: ") != std::string::npos;
            auto range = l.text.find(", frames ");
            if (range == std::string::npos) range = l.text.find(", packets ");
            unsigned first = 0, last = 0;
            if (l.t > after && call && range != std::string::npos &&
                std::sscanf(l.text.c_str() + l.text.find(' ', range + 2), " %u..%u", &first, &last) == 2) {
                c.started = l.t;
                // Kept in 16 bits so that frames() can count across the wrap: 65530..3 gives 10.
                c.first = static_cast<uint16_t>(first);
                c.last = static_cast<uint16_t>(last);
            }
        } else if (l.text.find("# call") != std::string::npos && l.text.find(" sent: ") != std::string::npos) {
            c.sent = l.t;
            break;
        }
    }
    return c;
}

}  // namespace corvane::e2e
