// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.hpp"
#include "support/journal_log.hpp"
#include "support/temp_file.hpp"

namespace corvane {
namespace {

// Feeds configuration texts to read_config_file() through a temporary file and checks three things
// together: the return code, the printed echo or refusal, and the stored settings. Most cases are
// a variation of kValid, either with one line replaced or dropped by with_line() or with lines
// appended, so the number in the verdict can be worked out from nine. Required keys have tests of
// their own; the optional keys share check_optional_key(), which compares the whole output of an
// accepted file. The last tests call bridges_slot() and parse_network_key() directly.
const std::string kValid =
    "RptrCall=DB0ABC\n"
    "RptrID=2620001\n"
    "RptrIP=192.0.2.10\n"
    "RptrPort=50000\n"
    "MasterIP=198.51.100.7\n"
    "RptrQRGtx=439100000\n"
    "RptrQRGrx=431500000\n"
    "MyBridgeID=2620099\n"
    "NetworkKey=0123456789012345678901234567890123456789\n";

// What kValid prints, in the order of its lines. It has eight lines for nine keys, as the network
// key is left out. The braces hold the bridge ID as four bytes, high byte first: 2620099 is
// 0x0027FAC3.
const std::string kValidEcho =
    "RptrCall=[DB0ABC]\n"
    "RptrID=[2620001]\n"
    "RptrIP=[192.0.2.10]\n"
    "RptrPort=[50000]\n"
    "MasterIP=[198.51.100.7]\n"
    "RptrQRGtx=[439100000]\n"
    "RptrQRGrx=[431500000]\n"
    "MyBridgeID=[2620099] {00:27:fa:c3}\n";

// One reading of a file: rc is 1 when the file was accepted and 0 when not, out is all that was
// printed meanwhile, and cfg is the configuration as the reader left it, also after a refusal.
struct Result {
    int rc;
    std::string out;
    Config cfg;
};

// The temporary file object has to live until read_config_file() has returned. No other stdout
// capture may be open when this is called, since Google Test allows only one at a time.
Result read(const std::string& text) {
    test::TempFile file(text);
    Result r{};
    testing::internal::CaptureStdout();
    r.rc = read_config_file(file.path(), r.cfg);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// kValid with the line for `key` replaced by `line` (or dropped when empty).
std::string with_line(const std::string& key, const std::string& line) {
    std::string out;
    size_t pos = 0;
    // Each line of kValid must end in a newline: without one, find() gives npos, npos + 1 wraps to
    // 0 and the loop starts over without end.
    while (pos < kValid.size()) {
        const size_t end = kValid.find('\n', pos);
        const std::string current = kValid.substr(pos, end - pos);
        // The comparison includes the '=', so a key matches as a whole and not as the beginning of
        // a longer one. The new line takes the place of the old, which keeps the order of the
        // echo.
        out += current.rfind(key + "=", 0) == 0 ? (line.empty() ? "" : line + "\n") : current + "\n";
        pos = end + 1;
    }
    return out;
}

// The optional keys' tables: each case's lines after the nine valid ones and
// the result; read, the echo and what `expect_stored` finds in the
// configuration, refused, its message within the output and the file invalid.
template <typename Case, std::size_t N, typename ExpectStored>
void check_optional_key(const Case (&cases)[N], ExpectStored expect_stored) {
    // A Case needs the members extra, rc and message; the type of the stored value is left to
    // expect_stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const Result r = read(kValid + c.extra);
        EXPECT_EQ(r.rc, c.rc) << r.out;
        // An accepted file is held to its exact output, so a line that should be ignored, such as
        // a key in the wrong case, must also print nothing. For a refused file a part is enough,
        // because the echo of the valid lines stands before the message.
        if (c.rc == 1) {
            expect_stored(r.cfg, c);
            EXPECT_EQ(r.out, kValidEcho + c.message);
        } else {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Configuration file invalid..."), std::string::npos) << r.out;
        }
    }
}

TEST(ReadConfig, ValidFileEchoesEightLinesAndNeverTheKey) {
    const Result r = read(kValid);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, kValidEcho);
    EXPECT_STREQ(r.cfg.RptrCall, "DB0ABC");
    EXPECT_EQ(r.cfg.RptrID, 2620001u);
    EXPECT_STREQ(r.cfg.RptrIP, "192.0.2.10");
    EXPECT_EQ(r.cfg.RptrPort, 50000u);
    EXPECT_STREQ(r.cfg.MasterIP, "198.51.100.7");
    EXPECT_EQ(r.cfg.RptrQRGtx, 439100000);
    EXPECT_EQ(r.cfg.RptrQRGrx, 431500000);
    const uint8_t id[4] = {0x00, 0x27, 0xFA, 0xC3};
    EXPECT_EQ(std::memcmp(r.cfg.MyBridgeID, id, 4), 0);
    // Two hex digits make one byte, so the 40 characters fill all 20 bytes and the pattern of ten
    // digits repeats every five bytes.
    const uint8_t key[20] = {0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89,
                             0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89};
    EXPECT_EQ(std::memcmp(r.cfg.Key, key, 20), 0);
    // The exact comparison above covers this already; the separate check names the rule that must
    // survive a change of the echo: the key's text is not printed.
    EXPECT_EQ(r.out.find("0123456789"), std::string::npos);
}

TEST(ReadConfig, MissingFileReturnsZeroSilently) {
    Config cfg;
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_config_file("/nonexistent/corvane.cfg", cfg), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The number in the verdict is the count of accepted lines. Dropping one of nine gives 8, and a
// second RptrQRGtx gives 10, although that line is good in itself.
TEST(ReadConfig, CountMustBeExactlyNine) {
    Result r = read(with_line("RptrQRGrx", ""));
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Configuration file invalid... (8)\n"), std::string::npos);

    r = read(kValid + "RptrQRGtx=1\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Configuration file invalid... (10)\n"), std::string::npos);
}

// Each key once: a repeat would hide a missing key (the count alone came to
// nine) or make the file say two things.
TEST(ReadConfig, EveryKeyExactlyOnce) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The first and third cases matter most: one key is missing and another stands twice, so the
    // count is the expected nine and the file is still invalid. In the last case two optional
    // lines bring nine to 11.
    const Case cases[] = {
        // A repeated RptrCall where NetworkKey is missing: nine accepted lines.
        {with_line("NetworkKey", "RptrCall=DB0XYZ"), "Configuration file invalid... (9)\n"},
        {kValid + "RptrCall=DB0ABC\n", "Configuration file invalid... (10)\n"},
        {with_line("RptrID", "") + "MyBridgeID=2620099\n", "Configuration file invalid... (9)\n"},
        {kValid + "Timeslots=2\n" + "Timeslots=2\n", "Configuration file invalid... (11)\n"},
    };
    for (const Case& c : cases) {
        const Result r = read(c.text);
        EXPECT_EQ(r.rc, 0) << c.text;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.text << "\n" << r.out;
    }
}

TEST(ReadConfig, RangeLimits) {
    // line replaces the line of the same key in kValid; message must occur somewhere in the
    // output, as the echo when rc is 1 and as the refusal when it is 0.
    struct Case {
        std::string line;
        int rc;
        std::string message;
    };
    // Values on both sides of each limit. A call sign has 3 to 8 characters, and one that is too
    // short gets the same message as one too long. Numbers here are read leniently: blanks before
    // and letters after are ignored, so " 2000xyz" is 2000, and -1 wraps to 4294967295 before the
    // range check refuses it. The bridge IDs 1 and 16777215 are accepted but give four zero bytes;
    // 2 and 16777214 are the outermost that keep theirs. 3000000000 less 2^32 is -1294967296.
    const Case cases[] = {
        {"RptrCall=AB", 0, "RptrCall [AB], has more than 8 characters!\n"},
        {"RptrCall=ABCDEFGHI", 0, "RptrCall [ABCDEFGHI], has more than 8 characters!\n"},
        {"RptrCall=ABC", 1, "RptrCall=[ABC]\n"},
        {"RptrCall=ABCDEFGH", 1, "RptrCall=[ABCDEFGH]\n"},
        {"RptrID=0", 0, "Error in RptrID=[0]\n"},
        {"RptrID=16777216", 0, "Error in RptrID=[16777216]\n"},
        {"RptrID=1", 1, "RptrID=[1]\n"},
        {"RptrID=16777215", 1, "RptrID=[16777215]\n"},
        {"RptrPort=1023", 0, "Error in RptrPort=[1023] [1024-65535]\n"},
        {"RptrPort=65536", 0, "Error in RptrPort=[65536] [1024-65535]\n"},
        {"RptrPort=-1", 0, "Error in RptrPort=[4294967295] [1024-65535]\n"},
        {"RptrPort=1024", 1, "RptrPort=[1024]\n"},
        {"RptrPort=65535", 1, "RptrPort=[65535]\n"},
        {"RptrPort= 2000xyz", 1, "RptrPort=[2000]\n"},
        {"MyBridgeID=1", 1, "MyBridgeID=[1] {00:00:00:00}\n"},
        {"MyBridgeID=16777215", 1, "MyBridgeID=[16777215] {00:00:00:00}\n"},
        {"MyBridgeID=2", 1, "MyBridgeID=[2] {00:00:00:02}\n"},
        {"MyBridgeID=16777214", 1, "MyBridgeID=[16777214] {00:ff:ff:fe}\n"},
        {"RptrQRGtx=-5", 1, "RptrQRGtx=[-5]\n"},
        {"RptrQRGtx=3000000000", 1, "RptrQRGtx=[-1294967296]\n"},  // wraps alike on 32- and 64-bit builds
    };
    for (const Case& c : cases) {
        // The key is taken from the case's own line, so with_line() swaps exactly that line and
        // the file still has nine.
        const std::string key = c.line.substr(0, c.line.find('='));
        const Result r = read(with_line(key, c.line));
        EXPECT_EQ(r.rc, c.rc) << c.line;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.line << "\n" << r.out;
    }
}

TEST(ReadConfig, LineSyntax) {
    struct Case {
        std::string text;
        int rc;
    };
    // In the first four cases the altered line is not recognised, which leaves a required key
    // missing and so refuses the file. The last case only adds lines that are skipped, and all
    // nine keys remain.
    const Case cases[] = {
        {with_line("RptrCall", "RptrCall = DB0ABC"), 0},          // blanks make another key
        {with_line("RptrIP", "RptrIP=192.0.2.10 # repeater"), 0},  // '#' drops the whole line
        {with_line("RptrCall", "RptrCallDB0ABC"), 0},              // no '=' at all
        {with_line("RptrCall", "rptrcall=DB0ABC"), 0},             // keys are case-sensitive
        {kValid + "# RptrID=1\nUnknown=5\n\n", 1},                 // comments, unknown keys, blanks
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text).rc, c.rc) << c.text;
}

TEST(ReadConfig, CrLfReadsLikeLf) {
    std::string crlf;
    // Only the line ends change, so the output must match that of the LF file exactly; a '\r' left
    // on a value would show inside the brackets of the echo.
    for (char ch : kValid) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const Result r = read(crlf);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, kValidEcho);
}

TEST(ReadConfig, LongLineIsReadInPieces) {
    // The reader takes 1019 characters at a time; the rest becomes a further line.
    const std::string line = "Unknown1=" + std::string(1010, 'x') + "RptrID=5";
    // The nine characters of "Unknown1=" and 1010 of filler fill one piece of 1019 exactly, so the
    // next piece starts at "RptrID=5". The regular RptrID line is removed: the file can only be
    // valid, and the ID only 5, if that tail is read as a line of its own.
    const Result r = read(with_line("RptrID", "") + line + "\n");
    EXPECT_EQ(r.cfg.RptrID, 5u);
    EXPECT_EQ(r.rc, 1);  // the unknown key is skipped, the tail "RptrID=5" line counts
}

TEST(ReadConfig, AddressesAreCutToFifteenCharacters) {
    // The value has 16 characters, one too many. With its last 0 cut off it is a valid address,
    // while the full text, with 2000 as its last part, is not; so rc 1 shows that the check works
    // on the cut text.
    const Result r = read(with_line("RptrIP", "RptrIP=192.168.100.2000"));
    EXPECT_STREQ(r.cfg.RptrIP, "192.168.100.200");
    EXPECT_EQ(r.rc, 1);
}

TEST(ReadConfig, UnconvertibleAddressIsRefused) {
    // RptrIP stays a dotted quad: the repeater is on the local network and its
    // address is an authentication input. (MasterIP takes names: MasterHostNames.)
    const Result r = read(with_line("RptrIP", "RptrIP=repeater.local"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("RptrIP [repeater.local] is not a dotted-decimal IPv4 address!\n"), std::string::npos);
    // The refused line is not counted, so eight of nine remain.
    EXPECT_NE(r.out.find("Configuration file invalid... (8)\n"), std::string::npos);
}

TEST(ReadConfig, MasterHostNames) {
    const std::string label63(63, 'a');
    // Four labels of 63 and three dots: 255 characters; one character less per
    // label of the last two gives 253.
    const std::string name253 = label63 + "." + label63 + "." + std::string(62, 'b') + "." + std::string(62, 'c');
    // Three labels of 63, one of 62 and three dots: 189 + 62 + 3 = 254, one above the longest name
    // accepted. Every label is within its own limit, so only the total length can be the reason
    // for the refusal.
    const std::string name254 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'c');
    ASSERT_EQ(name253.size(), 253u);
    ASSERT_EQ(name254.size(), 254u);
    // The middle of the refusal, from the bracket after the value on; each case puts the key and
    // its value in front, so the echoed value is checked too.
    const std::string refused = "] is neither a dotted-decimal IPv4 address nor a host name";
    struct Case {
        std::string value;
        bool valid;
        std::string message;  // the refusal's start, when not valid
    };
    // Accepted names first, then names that break one rule each: total length, label length, an
    // empty label, a hyphen at a label's edge, or a character outside letters, digits and hyphens.
    // The last two consist of digits and dots alone, and they get the address message rather than
    // the host name one.
    const Case cases[] = {
        {"master.example.org", true, ""},
        {"Master-1.Example.ORG", true, ""},
        {"localhost", true, ""},
        {"a", true, ""},
        {"1x.example", true, ""},          // a label may start with a digit
        {"dmr.2620.de", true, ""},         // and be all digits, except the last
        {"x--y.example", true, ""},        // hyphens inside a label
        {label63 + ".example", true, ""},
        {name253, true, ""},
        {name254, false, "MasterIP [" + name254 + refused},
        {std::string(64, 'a') + ".example", false, "MasterIP [" + std::string(64, 'a') + ".example" + refused},
        {"master.example.", false, "MasterIP [master.example." + refused},  // trailing dot
        {".example", false, "MasterIP [.example" + refused},
        {"master..example", false, "MasterIP [master..example" + refused},
        {"-master.example", false, "MasterIP [-master.example" + refused},
        {"master-.example", false, "MasterIP [master-.example" + refused},
        {"master_1.example", false, "MasterIP [master_1.example" + refused},
        {"master example", false, "MasterIP [master example" + refused},
        {"m\xC3\xA4ster.example", false, "MasterIP [m\xC3\xA4ster.example" + refused},
        {"", false, "MasterIP [" + refused},
        // Meant as addresses: refused as before names were allowed.
        {"300.1.2.3", false, "MasterIP [300.1.2.3] is not a dotted-decimal IPv4 address!\n"},
        {"1.2.3.4.5", false, "MasterIP [1.2.3.4.5] is not a dotted-decimal IPv4 address!\n"},
    };
    for (const Case& c : cases) {
        const Result r = read(with_line("MasterIP", "MasterIP=" + c.value));
        EXPECT_EQ(r.rc, c.valid ? 1 : 0) << c.value << "\n" << r.out;
        // The predicate is called on the same value as well, so it and the file reader cannot
        // drift apart unnoticed.
        EXPECT_EQ(is_host_name(c.value.c_str()), c.valid) << c.value;
        if (c.valid) {
            EXPECT_EQ(std::string(r.cfg.MasterIP), c.value);
            EXPECT_NE(r.out.find("MasterIP=[" + c.value + "]\n"), std::string::npos) << r.out;
            // An accepted name must not pass for an address, since the two kinds are told apart by
            // this function after reading.
            EXPECT_FALSE(master_is_address(r.cfg)) << c.value;
        } else {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.value << "\n" << r.out;
            EXPECT_NE(r.out.find("Configuration file invalid... (8)\n"), std::string::npos) << c.value;
        }
    }
}

TEST(ReadConfig, MasterDottedQuadsReadAsBefore) {
    // Every form inet_aton takes is still an address, cut to 15 characters.
    struct Case {
        std::string value, stored;
    };
    // The short form 127.1 is accepted and kept as written, not expanded to four parts. The second
    // case is cut from 16 characters to 15 before it is stored and echoed.
    const Case cases[] = {
        {"198.51.100.7", "198.51.100.7"},
        {"192.168.100.2000", "192.168.100.200"},
        {"127.1", "127.1"},
        {"0.0.0.0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        const Result r = read(with_line("MasterIP", "MasterIP=" + c.value));
        EXPECT_EQ(r.rc, 1) << c.value << r.out;
        EXPECT_EQ(std::string(r.cfg.MasterIP), c.stored);
        EXPECT_TRUE(master_is_address(r.cfg)) << c.value;
        EXPECT_NE(r.out.find("MasterIP=[" + c.stored + "]\n"), std::string::npos) << r.out;
    }
}

TEST(ReadConfig, ColourCode) {
    struct Case {
        std::string extra;
        int rc;
        uint8_t colour_code;  // stored when rc is 1
        std::string message;
    };
    // One or two digits from 0 to 15 and nothing else: unlike the required numbers, a leading
    // blank, a trailing letter or a leading zero refuses the value. A refused line is not counted,
    // so the verdict shows 9, while two good lines give 9 + 2 = 11. The lower-case key is another
    // key and is skipped, which leaves the default in place.
    const Case cases[] = {
        {"", 1, DEFAULT_COLOUR_CODE, ""},
        {"ColourCode=0\n", 1, 0, "ColourCode=[0]\n"},
        {"ColourCode=1\n", 1, 1, "ColourCode=[1]\n"},
        {"ColourCode=5\r\n", 1, 5, "ColourCode=[5]\n"},
        {"ColourCode=15\n", 1, 15, "ColourCode=[15]\n"},
        {"ColourCode=16\n", 0, 0, "Error in ColourCode=[16] [0-15]\nConfiguration file invalid... (9)\n"},
        {"ColourCode=-1\n", 0, 0, "Error in ColourCode=[-1] [0-15]\n"},
        {"ColourCode=five\n", 0, 0, "Error in ColourCode=[five] [0-15]\n"},
        {"ColourCode=5x\n", 0, 0, "Error in ColourCode=[5x] [0-15]\n"},
        {"ColourCode= 5\n", 0, 0, "Error in ColourCode=[ 5] [0-15]\n"},
        {"ColourCode=\n", 0, 0, "Error in ColourCode=[] [0-15]\n"},
        {"ColourCode=015\n", 0, 0, "Error in ColourCode=[015] [0-15]\n"},
        // Repeated, as Timeslots: also with the same value.
        {"ColourCode=5\nColourCode=5\n", 0, 0, "Configuration file invalid... (11)\n"},
        {"ColourCode=3\nColourCode=x\n", 0, 0, "Error in ColourCode=[x] [0-15]\n"},
        // Beside Timeslots, each counted once.
        {"Timeslots=1,2\nColourCode=7\n", 1, 7, "Timeslots=[1,2]\nColourCode=[7]\n"},
        {"colourcode=5\n", 1, DEFAULT_COLOUR_CODE, ""},
    };
    check_optional_key(cases, [](const Config& cfg, const Case& c) { EXPECT_EQ(cfg.ColourCode, c.colour_code); });
    // It does not stand in for a required key.
    const Result r = read(with_line("RptrQRGrx", "") + "ColourCode=5\n");
    // Eight required lines and one ColourCode line add up to nine, yet the file is refused: the
    // total alone does not make it valid.
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Configuration file invalid... (9)\n"), std::string::npos) << r.out;
}

TEST(ReadConfig, JitterBuffer) {
    struct Case {
        std::string extra;
        int rc;
        uint32_t ms;  // stored when rc is 1
        std::string message;
    };
    // Both ends of the range, 0 and 1000, are accepted and 1001 is not. The case with eleven nines
    // does not fit in 32 bits and must be refused with its text echoed unchanged. With two
    // optional keys in one file the echo follows the order of the lines.
    const Case cases[] = {
        {"", 1, DEFAULT_JITTER_BUFFER_MS, ""},
        {"JitterBuffer=0\n", 1, 0, "JitterBuffer=[0]\n"},
        {"JitterBuffer=120\r\n", 1, 120, "JitterBuffer=[120]\n"},
        {"JitterBuffer=1000\n", 1, 1000, "JitterBuffer=[1000]\n"},
        {"JitterBuffer=1001\n", 0, 0, "Error in JitterBuffer=[1001] [0-1000]\nConfiguration file invalid... (9)\n"},
        {"JitterBuffer=-1\n", 0, 0, "Error in JitterBuffer=[-1] [0-1000]\n"},
        {"JitterBuffer=50ms\n", 0, 0, "Error in JitterBuffer=[50ms] [0-1000]\n"},
        {"JitterBuffer= 50\n", 0, 0, "Error in JitterBuffer=[ 50] [0-1000]\n"},
        {"JitterBuffer=\n", 0, 0, "Error in JitterBuffer=[] [0-1000]\n"},
        {"JitterBuffer=99999999999\n", 0, 0, "Error in JitterBuffer=[99999999999] [0-1000]\n"},
        {"JitterBuffer=80\nJitterBuffer=80\n", 0, 0, "Configuration file invalid... (11)\n"},
        {"ColourCode=7\nJitterBuffer=80\n", 1, 80, "ColourCode=[7]\nJitterBuffer=[80]\n"},
        {"jitterbuffer=80\n", 1, DEFAULT_JITTER_BUFFER_MS, ""},
    };
    // Only the cases with rc 1 get here, so the 0 in the ms column of the refused ones is not
    // compared.
    check_optional_key(cases, [](const Config& cfg, const Case& c) { EXPECT_EQ(cfg.JitterBuffer, c.ms); });
}

// The setting that `key` fills (as text, the key as its bytes), to compare two readings.
std::string setting(const Config& cfg, const std::string& key) {
    if (key == "RptrCall") return cfg.RptrCall;
    if (key == "RptrID") return std::to_string(cfg.RptrID);
    // The length is bounded by the array, so the read stays inside it even if the text should fill
    // it without a terminating zero.
    if (key == "RptrIP") return std::string(cfg.RptrIP, strnlen(cfg.RptrIP, sizeof cfg.RptrIP));
    if (key == "RptrPort") return std::to_string(cfg.RptrPort);
    if (key == "MasterIP") return std::string(cfg.MasterIP, strnlen(cfg.MasterIP, sizeof cfg.MasterIP));
    // All 20 bytes are taken with an explicit length; built from a plain character pointer, the
    // string would stop at the first zero byte of the key.
    if (key == "NetworkKey") return std::string(reinterpret_cast<const char*>(cfg.Key), sizeof cfg.Key);
    if (key == "Timeslots") return std::to_string(cfg.Timeslots);
    if (key == "ColourCode") return std::to_string(cfg.ColourCode);
    if (key == "StatusPort") return std::to_string(cfg.StatusPort);
    if (key == "StatusAddress") return cfg.StatusAddress;
    if (key == "JitterBuffer") return std::to_string(cfg.JitterBuffer);
    // A key without a branch above fails the test here. Otherwise two empty strings would compare
    // equal and the case would pass without having checked a thing.
    ADD_FAILURE() << "no setting for " << key;
    return {};
}

// A refused line after a good one: the file is invalid, and the refused value
// never reaches the configuration (the daemon once bound UDP port 80 so).
TEST(ReadConfig, RefusedValueIsNeverStoredAndMakesTheFileInvalid) {
    struct Case {
        std::string line;
        std::string message;
    };
    // One bad line for each key that setting() knows. Each stands after nine good ones, so for a
    // required key a good value is already stored when the bad one arrives, and for an optional
    // key the default is.
    const Case cases[] = {
        {"RptrPort=80", "Error in RptrPort=[80] [1024-65535]\n"},
        {"RptrID=0", "Error in RptrID=[0]\n"},
        {"RptrCall=X", "RptrCall [X], has more than 8 characters!\n"},
        {"RptrIP=repeater.local", "RptrIP [repeater.local] is not a dotted-decimal IPv4 address!\n"},
        {"MasterIP=300.1.2.3", "MasterIP [300.1.2.3] is not a dotted-decimal IPv4 address!\n"},
        {"NetworkKey=12345g", "NetworkKey invalid"},
        {"Timeslots=3", "Error in Timeslots=[3] [1, 2 or 1,2]\n"},
        {"ColourCode=16", "Error in ColourCode=[16] [0-15]\n"},
        {"StatusPort=80", "Error in StatusPort=[80] [1024-65535]\n"},
        {"StatusAddress=::1", "Error in StatusAddress=[::1] [dotted quad]\n"},
        {"JitterBuffer=2000", "Error in JitterBuffer=[2000] [0-1000]\n"},
    };
    // The baseline for the comparison: the required values of kValid and the defaults of the
    // optional keys.
    const Config good = read(kValid).cfg;
    for (const Case& c : cases) {
        const std::string key = c.line.substr(0, c.line.find('='));
        const Result r = read(kValid + c.line + "\n");
        EXPECT_EQ(r.rc, 0) << c.line;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.line << "\n" << r.out;
        // Still nine counted lines, all keys present, and yet invalid: a refusal spoils the file
        // by itself, whatever the count says.
        EXPECT_NE(r.out.find("Configuration file invalid... (9)\n"), std::string::npos) << c.line << "\n" << r.out;
        // The refused value must leave the setting as it was. After RptrPort=80, for example, the
        // port is still 50000 and not 80.
        EXPECT_EQ(setting(r.cfg, key), setting(good, key)) << c.line;
    }
}

// journald takes a line's priority from its prefix: every refusal and the
// verdict at err, the echo lines at the default; off the journal no prefix.
TEST(ReadConfig, RefusalsCarryTheErrorPriorityInTheJournal) {
    const std::string refused[] = {"RptrCall=AB",       "RptrID=0",         "RptrIP=x.local",     "RptrPort=80",
                                   "MasterIP=300.1.2.3", "MasterIP=a_b.c",   "NetworkKey=g",       "Timeslots=3",
                                   "ColourCode=16",      "StatusPort=1",     "StatusAddress=x",    "JitterBuffer=2000"};
    for (const std::string& line : refused) {
        SCOPED_TRACE(line);
        Result r;
        {
            // The journal setting lasts as long as this object. The inner block ends it before the
            // second read further down, which has to run off the journal.
            const test::JournalLog journal;
            r = read(kValid + line + "\n");
        }
        int errors = 0;
        size_t pos = 0;
        while (pos < r.out.size()) {
            // Points just past the newline, so printed includes it and can be looked up in
            // kValidEcho as a whole line. The output must end with a newline: after an unfinished
            // last line, npos + 1 would set pos back to 0 and the loop would not end.
            const size_t end = r.out.find('\n', pos) + 1;
            const std::string printed = r.out.substr(pos, end - pos);
            // "<3>" is the err level in the prefix form that journald reads from a line. A line
            // without it must be one of the eight echo lines; any other text means that an error
            // was printed at the default priority.
            if (printed.rfind("<3>", 0) == 0)
                ++errors;
            else
                EXPECT_NE(kValidEcho.find(printed), std::string::npos) << "no priority: " << printed;
            pos = end;
        }
        EXPECT_EQ(errors, 2) << r.out;  // the refusal and the verdict
        // The same file read again off the journal. None of the values contains '<', so a single
        // one in the output would have to come from a prefix.
        EXPECT_EQ(read(kValid + line + "\n").out.find('<'), std::string::npos);
    }
}

TEST(ReadConfig, Timeslots) {
    struct Case {
        std::string extra;  // lines after the nine valid ones
        int rc;
        uint8_t slots;       // stored when rc is 1
        std::string message;  // expected in the output
    };
    // The value is compared as a whole with the three forms 1, 2 and 1,2, so the reversed "2,1"
    // and a blank after the comma are refused. A line with '#' in it is dropped entirely:
    // "Timeslots=1 # both" gives neither slot 1 nor an error but the default, slot 2. When one of
    // two lines is refused, the file is invalid whichever comes first.
    const Case cases[] = {
        {"", 1, TIMESLOT_2, ""},
        {"Timeslots=2\n", 1, TIMESLOT_2, "Timeslots=[2]\n"},
        {"Timeslots=1\n", 1, TIMESLOT_1, "Timeslots=[1]\n"},
        {"Timeslots=1,2\n", 1, TIMESLOTS_BOTH, "Timeslots=[1,2]\n"},
        {"Timeslots=1,2\r\n", 1, TIMESLOTS_BOTH, "Timeslots=[1,2]\n"},
        {"Timeslots=2,1\n", 0, 0, "Error in Timeslots=[2,1] [1, 2 or 1,2]\nConfiguration file invalid... (9)\n"},
        {"Timeslots=3\n", 0, 0, "Error in Timeslots=[3] [1, 2 or 1,2]\n"},
        {"Timeslots=\n", 0, 0, "Error in Timeslots=[] [1, 2 or 1,2]\n"},
        {"Timeslots= 2\n", 0, 0, "Error in Timeslots=[ 2] [1, 2 or 1,2]\n"},
        {"Timeslots=1, 2\n", 0, 0, "Error in Timeslots=[1, 2] [1, 2 or 1,2]\n"},
        {"Timeslots=12\n", 0, 0, "Error in Timeslots=[12] [1, 2 or 1,2]\n"},
        {"Timeslots=0\n", 0, 0, "Error in Timeslots=[0] [1, 2 or 1,2]\n"},
        // A refused value is not rescued by a good one, before or after it.
        {"Timeslots=1,2\nTimeslots=x\n", 0, 0, "Error in Timeslots=[x] [1, 2 or 1,2]\n"},
        {"Timeslots=x\nTimeslots=1\n", 0, 0, "Error in Timeslots=[x] [1, 2 or 1,2]\n"},
        // Repeated, like any key repeated: the count goes past the entries the file may hold.
        {"Timeslots=1\nTimeslots=1\n", 0, 0, "Configuration file invalid... (11)\n"},
        {"Timeslots=1,2\nTimeslots=2\n", 0, 0, "Configuration file invalid... (11)\n"},
        // Keys are compared exactly.
        {"timeslots=1\n", 1, TIMESLOT_2, ""},
        {"Timeslots =1\n", 1, TIMESLOT_2, ""},
        {"Timeslots=1 # both\n", 1, TIMESLOT_2, ""},
    };
    // The slots are stored as one of three constants, and a file without the key must come out as
    // TIMESLOT_2.
    check_optional_key(cases, [](const Config& cfg, const Case& c) { EXPECT_EQ(cfg.Timeslots, c.slots); });
}

TEST(ReadConfig, StatusKeys) {
    struct Case {
        std::string extra;  // lines after the nine valid ones
        int rc;
        uint32_t port;        // stored when rc is 1
        std::string address;  // stored when rc is 1
        std::string message;  // the echo when rc is 1, else expected in the output
    };
    // A port left out is stored as 0, but 0 written in the file is refused like any other port
    // below 1024. 4294975376 is 2^32 + 8080: cut to 32 bits it would pass as port 8080, so the
    // range must be checked before the value is narrowed. The address has to be a full dotted
    // quad; 127.1, which MasterIP accepts, is refused here. Four accepted optional lines give the
    // count 9 + 4 = 13.
    const Case cases[] = {
        {"", 1, 0, "127.0.0.1", ""},
        {"StatusPort=8080\n", 1, 8080, "127.0.0.1", "StatusPort=[8080]\n"},
        {"StatusPort=1024\n", 1, 1024, "127.0.0.1", "StatusPort=[1024]\n"},
        {"StatusPort=65535\r\n", 1, 65535, "127.0.0.1", "StatusPort=[65535]\n"},
        {"StatusPort=8080\nStatusAddress=0.0.0.0\n", 1, 8080, "0.0.0.0", "StatusPort=[8080]\nStatusAddress=[0.0.0.0]\n"},
        {"StatusAddress=192.168.1.20\nStatusPort=9000\n", 1, 9000, "192.168.1.20",
         "StatusAddress=[192.168.1.20]\nStatusPort=[9000]\n"},
        // An address alone opens nothing.
        {"StatusAddress=10.0.0.1\n", 1, 0, "10.0.0.1", "StatusAddress=[10.0.0.1]\n"},
        {"StatusPort=1023\n", 0, 0, "", "Error in StatusPort=[1023] [1024-65535]\nConfiguration file invalid... (9)\n"},
        {"StatusPort=65536\n", 0, 0, "", "Error in StatusPort=[65536] [1024-65535]\n"},
        {"StatusPort=0\n", 0, 0, "", "Error in StatusPort=[0] [1024-65535]\n"},
        {"StatusPort=\n", 0, 0, "", "Error in StatusPort=[] [1024-65535]\n"},
        {"StatusPort=8080x\n", 0, 0, "", "Error in StatusPort=[8080x] [1024-65535]\n"},
        {"StatusPort= 8080\n", 0, 0, "", "Error in StatusPort=[ 8080] [1024-65535]\n"},
        {"StatusPort=-8080\n", 0, 0, "", "Error in StatusPort=[-8080] [1024-65535]\n"},
        {"StatusPort=4294975376\n", 0, 0, "", "Error in StatusPort=[4294975376] [1024-65535]\n"},
        {"StatusAddress=localhost\n", 0, 0, "", "Error in StatusAddress=[localhost] [dotted quad]\n"},
        {"StatusAddress=127.1\n", 0, 0, "", "Error in StatusAddress=[127.1] [dotted quad]\n"},
        {"StatusAddress=256.0.0.1\n", 0, 0, "", "Error in StatusAddress=[256.0.0.1] [dotted quad]\n"},
        {"StatusAddress=::1\n", 0, 0, "", "Error in StatusAddress=[::1] [dotted quad]\n"},
        {"StatusAddress=\n", 0, 0, "", "Error in StatusAddress=[] [dotted quad]\n"},
        {"StatusAddress=1.2.3.4.5.6.7.8.9\n", 0, 0, "", "Error in StatusAddress=[1.2.3.4.5.6.7.8.9] [dotted quad]\n"},
        // Repeated, or refused once: invalid, as with Timeslots.
        {"StatusPort=8080\nStatusPort=8080\n", 0, 0, "", "Configuration file invalid... (11)\n"},
        {"StatusAddress=0.0.0.0\nStatusAddress=0.0.0.0\n", 0, 0, "", "Configuration file invalid... (11)\n"},
        {"StatusPort=8080\nStatusPort=x\n", 0, 0, "", "Error in StatusPort=[x] [1024-65535]\n"},
        {"Timeslots=1,2\nStatusPort=8080\nStatusAddress=0.0.0.0\nStatusPort=8081\n", 0, 0, "",
         "Configuration file invalid... (13)\n"},
        // Keys are compared exactly.
        {"statusport=8080\n", 1, 0, "127.0.0.1", ""},
        {"StatusPort =8080\n", 1, 0, "127.0.0.1", ""},
    };
    // Both settings are compared in each accepted case, so a file that sets only one of them also
    // proves that the other keeps its default.
    check_optional_key(cases, [](const Config& cfg, const Case& c) {
        EXPECT_EQ(cfg.StatusPort, c.port);
        EXPECT_STREQ(cfg.StatusAddress, c.address.c_str());
    });
}

TEST(ReadConfig, TimeslotsDoesNotStandInForARequiredKey) {
    // Eight required lines and one optional line make nine again, and the file must still be
    // refused.
    const Result r = read(with_line("RptrQRGrx", "") + "Timeslots=1,2\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Configuration file invalid... (9)\n"), std::string::npos) << r.out;
}

TEST(ReadConfig, BridgedSlots) {
    struct Case {
        uint8_t slots;
        bool one, two;
    };
    const Case cases[] = {{TIMESLOT_1, true, false}, {TIMESLOT_2, false, true}, {TIMESLOTS_BOTH, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(bridges_slot(c.slots, 1), c.one) << int{c.slots};
        EXPECT_EQ(bridges_slot(c.slots, 2), c.two) << int{c.slots};
        // Numbers other than 1 and 2 are bridged by no setting, not even by the one for both
        // slots, so a slot number taken from a packet needs no range check before this call.
        for (int other : {0, 3, 15}) EXPECT_FALSE(bridges_slot(c.slots, other)) << int{c.slots} << " " << other;
    }
}

TEST(NetworkKey, DecimalDigitsKeepTheirBytes) {
    uint8_t key[20];
    ASSERT_TRUE(parse_network_key("42", key));
    // Short keys are aligned to the right and filled up with zeros in front: the two digits of
    // "42" land in the last byte, and the 19 bytes before it are 0.
    for (int i = 0; i < 19; ++i) EXPECT_EQ(key[i], 0) << i;
    EXPECT_EQ(key[19], 0x42);

    ASSERT_TRUE(parse_network_key(std::string(39, '9').c_str(), key));
    // With 39 digits the first byte gets only one of them, in its low half, hence 0x09; the 38
    // others fill the remaining 19 bytes with 0x99.
    EXPECT_EQ(key[0], 0x09);
    EXPECT_EQ(key[19], 0x99);

    ASSERT_TRUE(parse_network_key("", key));
    for (uint8_t b : key) EXPECT_EQ(b, 0);
}

TEST(NetworkKey, HexLettersInEitherCase) {
    uint8_t lower[20];
    uint8_t upper[20];
    // The two texts differ only in the case of their letters and must give the same 20 bytes. At
    // the full 40 digits nothing is filled in, so the first pair is byte 0 and the last pair byte
    // 19.
    ASSERT_TRUE(parse_network_key("00112233445566778899aabbccddeeff0a1b2c3d", lower));
    ASSERT_TRUE(parse_network_key("00112233445566778899AABBCCDDEEFF0A1B2C3D", upper));
    const uint8_t expected[20] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                  0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x0A, 0x1B, 0x2C, 0x3D};
    EXPECT_EQ(std::memcmp(lower, expected, 20), 0);
    EXPECT_EQ(std::memcmp(upper, expected, 20), 0);
}

TEST(NetworkKey, BadKeysAreRefusedWithoutEchoAndNotCounted) {
    // One digit more than 20 bytes can hold, a blank inside, a 0x prefix, and a letter beyond f.
    const std::string bad[] = {std::string(41, '1'), "12 34", "0x1234", "12345g"};
    for (const std::string& value : bad) {
        const Result r = read(with_line("NetworkKey", "NetworkKey=" + value));
        EXPECT_EQ(r.rc, 0) << value;
        EXPECT_NE(r.out.find("NetworkKey invalid"), std::string::npos);
        // The search is for the whole refused text: the message may say that the key is invalid
        // but not repeat it, unlike the refusals of the other keys, which show the value in
        // brackets.
        EXPECT_EQ(r.out.find(value), std::string::npos) << "key text must not be logged";
        EXPECT_NE(r.out.find("Configuration file invalid... (8)\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvane
