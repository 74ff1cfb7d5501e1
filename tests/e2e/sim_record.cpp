#include "sim_record.hpp"

#include <cstdio>
#include <sstream>

namespace corvane::e2e {

std::vector<uint8_t> Datagram::body() const {
    return bytes.size() > 10 ? std::vector<uint8_t>(bytes.begin(), bytes.end() - 10) : std::vector<uint8_t>{};
}

namespace {

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::string to_hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

bool parse_datagram_line(const TimedLine& line, Datagram& out) {
    std::istringstream in(line.text);
    std::string when, dir, hex;
    std::size_t len = 0;
    if (!(in >> when >> dir) || (dir != "rx" && dir != "tx")) return false;
    if (!(in >> out.local_port >> out.peer >> len >> hex)) return false;
    out.t = line.t;
    out.rx = dir == "rx";
    out.bytes = hex == "-" ? std::vector<uint8_t>{} : from_hex(hex);
    std::getline(in >> std::ws, out.what);
    return out.bytes.size() == len;
}

std::vector<Datagram> datagrams_of(const std::vector<TimedLine>& lines) {
    std::vector<Datagram> out;
    for (const TimedLine& l : lines) {
        Datagram d;
        if (parse_datagram_line(l, d)) out.push_back(d);
    }
    return out;
}

}  // namespace corvane::e2e
