// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_record.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace corvane::e2e {

// Ten bytes or fewer give an empty body, so the end iterator never moves back past the beginning.
std::vector<uint8_t> Datagram::body() const {
    return bytes.size() > 10 ? std::vector<uint8_t>(bytes.begin(), bytes.end() - 10) : std::vector<uint8_t>{};
}

double parse_wall_time(const std::string& text) {
    int h = 0, m = 0, n = 0;
    double sec = 0;
    // %n is not counted in the result: "12:34" also returns 2, but n stays 0 because the second
    // colon never matched.
    if (std::sscanf(text.c_str(), "%d:%d:%n", &h, &m, &n) != 2 || n == 0) return -1;
    char* end = nullptr;
    sec = std::strtod(text.c_str() + n, &end);
    if (end == text.c_str() + n || *end != '\0') return -1;
    return h * 3600.0 + m * 60.0 + sec;
}

double wall_span(double a, double b) {
    double d = b - a;
    // From 23:59:59 to 00:00:01 the difference is -86398, and a day added gives 2.
    if (d < -43200) d += 86400;
    if (d > 43200) d -= 86400;
    return d;
}

bool parse_datagram_line(const TimedLine& line, Datagram& out) {
    std::istringstream in(line.text);
    std::string when, dir, hex;
    std::size_t len = 0;
    if (!(in >> when >> dir) || (dir != "rx" && dir != "tx")) return false;
    if (!(in >> out.local_port >> out.peer >> len >> hex)) return false;
    out.t = line.t;
    // A malformed time gives -1 here but does not reject the line.
    out.wall = parse_wall_time(when);
    out.rx = dir == "rx";
    out.bytes = hex == "-" ? std::vector<uint8_t>{} : from_hex(hex);
    std::getline(in >> std::ws, out.what);
    return out.bytes.size() == len;
}

std::vector<Datagram> datagrams_of(const std::vector<TimedLine>& lines) {
    std::vector<Datagram> out;
    for (const TimedLine& l : lines) {
        // Fresh for each line, since a line that ends after its hex leaves the description
        // untouched.
        Datagram d;
        if (parse_datagram_line(l, d)) out.push_back(d);
    }
    return out;
}

}  // namespace corvane::e2e
