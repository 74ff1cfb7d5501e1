// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/config.hpp"
#include "daemon/command_line.hpp"
#include "support/journal_log.hpp"
#include "support/own_hosts.hpp"
#include "support/temp_file.hpp"

namespace corvane {
namespace {

// The command's pointers point into the arguments, which live until the next call.
Command parse(const std::vector<std::string>& args) {
    static std::vector<std::string> keep;
    keep = args;
    keep.insert(keep.begin(), "corvane");
    std::vector<char*> argv;
    // The pointers are taken only once keep is complete, since the insert above shifts the strings
    // and may reallocate them.
    for (std::string& a : keep) argv.push_back(a.data());
    // As in main, argv ends with a null pointer that argc leaves out: {"--check"} gives argc 2 and
    // three entries.
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(keep.size()), argv.data());
}

TEST(CommandLine, Parse) {
    struct Case {
        std::vector<std::string> args;
        CommandKind kind;
        // The expected file for check, the argument to be named for misuse; for the other kinds it
        // stays empty and is not compared.
        std::string file_or_bad;
    };
    // A misuse names the first argument that does not fit: "b" after "--check a", but "--check"
    // itself after "--help". Options are case-sensitive, so "--Check" is refused.
    const Case cases[] = {
        {{}, CommandKind::run, ""},
        {{"--check"}, CommandKind::check, "corvane.cfg"},
        {{"--check", "/etc/corvane/corvane.cfg"}, CommandKind::check, "/etc/corvane/corvane.cfg"},
        {{"--version"}, CommandKind::version, ""},
        {{"--help"}, CommandKind::help, ""},
        {{"--check", "a", "b"}, CommandKind::misuse, "b"},
        {{"--version", "x"}, CommandKind::misuse, "x"},
        {{"--help", "--check"}, CommandKind::misuse, "--check"},
        {{"--verbose"}, CommandKind::misuse, "--verbose"},
        {{"-t"}, CommandKind::misuse, "-t"},
        {{"corvane.cfg"}, CommandKind::misuse, "corvane.cfg"},
        {{"--Check"}, CommandKind::misuse, "--Check"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const Command got = parse(c.args);
        EXPECT_EQ(got.kind, c.kind) << joined;
        if (c.kind == CommandKind::check) {
            EXPECT_EQ(std::string(got.file), c.file_or_bad) << joined;
        }
        if (c.kind == CommandKind::misuse) {
            EXPECT_EQ(std::string(got.bad), c.file_or_bad) << joined;
        }
    }
}

// The tests below append to this text or replace parts of it, so the last line must keep its
// newline: without it an appended key would run into the NetworkKey value.
const std::string kValid =
    "RptrCall=DB0ABC\nRptrID=2620001\nRptrIP=192.0.2.10\nRptrPort=50000\nMasterIP=198.51.100.7\n"
    "RptrQRGtx=439100000\nRptrQRGrx=431500000\nMyBridgeID=2620099\nNetworkKey=12\n";

struct Checked {
    int status;
    std::string out;
};

Checked check(const char* path) {
    testing::internal::CaptureStdout();
    // The status goes into a local first, so the check has finished printing before the capture is
    // read.
    const int status = check_configuration(path);
    return {status, testing::internal::GetCapturedStdout()};
}

TEST(CommandLine, CheckPrintsTheDaemonsLinesAndItsVerdict) {
    test::TempFile valid(kValid);
    Checked r = check(valid.path());
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so an additional line, such as an echo of NetworkKey, would
    // fail here. The braces hold MyBridgeID as four hex bytes, high byte first: 2620099 is
    // 0x0027fac3.
    EXPECT_EQ(r.out, std::string("Read Configfile ") + valid.path() +
                         "\nRptrCall=[DB0ABC]\nRptrID=[2620001]\nRptrIP=[192.0.2.10]\nRptrPort=[50000]\n"
                         "MasterIP=[198.51.100.7]\nRptrQRGtx=[439100000]\nRptrQRGrx=[431500000]\n"
                         "MyBridgeID=[2620099] {00:27:fa:c3}\nConfigfile " +
                         valid.path() + " is valid\n");

    // 16 is the first value above the range, and the rest of the file is valid, so the refusal can
    // only come from this line.
    test::TempFile invalid(kValid + "ColourCode=16\n");
    r = check(invalid.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error in ColourCode=[16] [0-15]\nConfiguration file invalid... (9)\nCan not read Configfile "),
              std::string::npos)
        << r.out;

    r = check("/nonexistent/corvane.cfg");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Read Configfile /nonexistent/corvane.cfg\nCan not open /nonexistent/corvane.cfg: No such file or "
              "directory\nCan not read Configfile /nonexistent/corvane.cfg\n");
}

// Under the unit (ExecStartPre) the check's lines go to the journal: each
// refusal and the verdict at err. The two files a new user once had taken as
// valid: a repeated key hiding a missing NetworkKey, and a refused RptrPort
// after the good one.
TEST(CommandLine, CheckRefusesAndNamesAtErrInTheJournal) {
    std::string repeated = kValid;
    // 13 is the length of "NetworkKey=12" without its newline. The text still has nine lines, but
    // only eight different keys.
    repeated.replace(repeated.find("NetworkKey=12"), 13, "RptrCall=DB0ABC");
    struct Case {
        std::string text;  // empty: no file
        // It stops before the path, which differs for each temporary file. Where it begins with an
        // echo line, it also shows that nothing is printed between that line and the refusal.
        std::string tail;  // the output after the last echo line
    };
    const Case cases[] = {
        {repeated, "RptrCall=[DB0ABC]\n<3>Configuration file invalid... (9)\n<3>Can not read Configfile "},
        {kValid + "RptrPort=80\n",
         "MyBridgeID=[2620099] {00:27:fa:c3}\n<3>Error in RptrPort=[80] [1024-65535]\n"
         "<3>Configuration file invalid... (9)\n<3>Can not read Configfile "},
        {"", "<3>Can not open /nonexistent/corvane.cfg: No such file or directory\n<3>Can not read Configfile "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::TempFile file(c.text);
        Checked r;
        {
            // The journal object lives only around the check and is gone before the expectations
            // below report anything.
            const test::JournalLog journal;
            r = check(c.text.empty() ? "/nonexistent/corvane.cfg" : file.path());
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.tail), std::string::npos) << r.out;
        // The match above accepts text anywhere in the output, so a verdict of valid printed as
        // well has to be ruled out separately.
        EXPECT_EQ(r.out.find("is valid"), std::string::npos) << r.out;
    }
}

// check_name_file takes no arguments, so the path reaches it through this pointer. It must be set
// before the run, and the TempFile that owns the text must outlive it.
const char* name_file = nullptr;
int check_name_file() { return check_configuration(name_file); }

TEST(CommandLine, CheckShowsTheAddressOfAHostName) {
    // The name comes from the test's own /etc/hosts; the file is valid either way.
    std::string text = kValid;
    text.replace(text.find("MasterIP=198.51.100.7"), 21, "MasterIP=corvane-master.test");
    test::TempFile file(text);
    name_file = file.path();
    std::string out;
    const int status = test::run_with_own_hosts("127.0.0.9 corvane-master.test\n", false, check_name_file, out);
    // Only a run without root may skip on -1; as root the same status goes on to the next line and
    // fails the test.
    if (status == -1 && geteuid() != 0) GTEST_SKIP() << out;
    EXPECT_EQ(status, 0) << out;
    // The next key follows directly, so the echo shows the name as written, and the address has to
    // come in a line of its own.
    EXPECT_NE(out.find("MasterIP=[corvane-master.test]\nRptrQRGtx"), std::string::npos) << out;
    EXPECT_NE(out.find("Master corvane-master.test is 127.0.0.9\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane
