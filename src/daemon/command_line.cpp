// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/config.hpp"
#include "core/log_priority.hpp"
#include "core/monotonic.hpp"
#include "daemon/corvane.hpp"
#include "daemon/master_lookup.hpp"

namespace corvane {

namespace {

// Turns the arguments into one Command and acts on it, so the choice of action stays apart from
// its effects. command_main is the entry: it has the parser classify argv, then either hands over
// to the daemon, checks a configuration file, or prints text, and returns the process status. The
// parser itself prints nothing and opens nothing. Misuse is the one outcome that leaves the switch
// and ends in the shared error tail, with usage on standard error.
constexpr int kStatusMisuse = 2;

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

}  // namespace

// Options are recognised only as the first argument, by exact match. The file and bad pointers in
// the result point into argv or at a constant; nothing is copied, so argv must outlive the
// Command.
Command parse_command_line(int argc, char** argv) {
    Command c;
    if (argc <= 1) return c;
    const char* first = argv[1];
    if (is(first, "--check") && argc <= 3) {
        c.kind = CommandKind::check;
        c.file = argc == 3 ? argv[2] : CONFIG_FILE_NAME;
        return c;
    }
    if (argc == 2 && is(first, "--version")) {
        c.kind = CommandKind::version;
        return c;
    }
    if (argc == 2 && is(first, "--help")) {
        c.kind = CommandKind::help;
        return c;
    }
    // Reaching this point with --check means argc is at least 4, so argv[3] exists; with --version
    // or --help it is at least 3, so argv[2] does. "--check a b" reports "b", "--version x"
    // reports "x", and "--chek a" reports "--chek".
    c.kind = CommandKind::misuse;
    // The first argument not understood: an unknown one, or one too many.
    c.bad = (is(first, "--check") || is(first, "--version") || is(first, "--help")) && argc > 2
                ? argv[is(first, "--check") ? 3 : 2]
                : first;
    return c;
}

int check_configuration(const char* path) {
    std::printf("Read Configfile %s\n", path);
    // The probe exists for its errno: it lets the log say why the file cannot be opened, before
    // the real read reports only success or failure.
    if (std::FILE* probe = std::fopen(path, "r")) {
        std::fclose(probe);
    } else {
        log_line(Severity::error, "Can not open %s: %s\n", path, std::strerror(errno));
        log_line(Severity::error, "Can not read Configfile %s\n", path);
        return 1;
    }
    // A local Config, so the check leaves the daemon's global one untouched.
    Config cfg;
    if (read_config_file(path, cfg) != 1) {
        log_line(Severity::error, "Can not read Configfile %s\n", path);
        return 1;
    }
    // A name that does not resolve yet is no fault of the file (the network
    // may be up later): it is shown, and the file is still valid.
    MasterAddress address;
    MasterLookup lookup;
    master_lookup_start(lookup, cfg, address, monotonic_seconds());
    std::printf("Configfile %s is valid\n", path);
    return 0;
}

void print_usage(std::FILE* out) {
    // The text is itself the format string, so a literal percent sign added to it must be doubled.
    // The same holds for the key list in print_help.
    std::fprintf(out,
                 "usage: corvane                 run the bridge with corvane.cfg of the working directory\n"
                 "       corvane --check [FILE]  check FILE (default corvane.cfg) and end: 0 valid, 1 not\n"
                 "       corvane --version       print the version and end\n"
                 "       corvane --help          this text, the configuration keys and the documentation\n");
}

void print_help(std::FILE* out) {
    std::fprintf(out, "corvane %s: bridges a Motorola DMR repeater to a DMR master.\n\n", CORVANE_VERSION);
    print_usage(out);
    std::fprintf(out,
                 "\ncorvane.cfg, one KEY=VALUE a line (a line holding '#' is skipped):\n"
                 "  RptrCall=CALL        call sign, 3..8 characters\n"
                 "  RptrID=N             repeater DMR ID shown to the master, 1..16777215\n"
                 "  RptrIP=A.B.C.D       the Motorola repeater's address\n"
                 "  RptrPort=N           Motorola link port, 1024..65535\n"
                 "  MasterIP=ADDRESS     the DMR master: a dotted quad or a host name (looked up at\n"
                 "                       start and before each login)\n"
                 "  RptrQRGtx=HZ         transmit frequency\n"
                 "  RptrQRGrx=HZ         receive frequency\n"
                 "  MyBridgeID=N         the bridge's peer ID on the Motorola link\n"
                 "  NetworkKey=HEX       the Motorola network key, at most 40 hexadecimal digits\n"
                 "  Timeslots=1|2|1,2    timeslots bridged (optional, default 2)\n"
                 "  ColourCode=0..15     colour code of the frames toward the master (optional,\n"
                 "                       default 1)\n"
                 "  StatusPort=N         TCP port of the read-only status server, 1024..65535\n"
                 "                       (optional; without it no server runs)\n"
                 "  StatusAddress=A.B.C.D  the status server's address (optional, default 127.0.0.1)\n"
                 "  JitterBuffer=0..1000 most ms a call from the network is held to ride out the\n"
                 "                       path's jitter (optional, default 500; 0: no waiting)\n"
                 "\nDocumentation: corvane(8), /usr/share/doc/corvane/README.\n");
}

int command_main(int argc, char** argv) {
    const Command c = parse_command_line(argc, argv);
    switch (c.kind) {
    case CommandKind::run: return daemon_main();
    case CommandKind::check:
        // setvbuf has to come before the first output on stdout. Line buffering keeps the lines
        // prompt when stdout is a pipe.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        // Under the unit (ExecStartPre) its lines carry their priorities too.
        set_log_journal(fd_is_journal_stream(STDOUT_FILENO, std::getenv("JOURNAL_STREAM")));
        return check_configuration(c.file);
    case CommandKind::version: std::printf("corvane %s\n", CORVANE_VERSION); return 0;
    case CommandKind::help: print_help(stdout); return 0;
    // Leaves the switch for the shared tail below; every other kind returns from its own case.
    case CommandKind::misuse: break;
    }
    std::fprintf(stderr, "corvane: unknown option or argument: %s\n", c.bad);
    print_usage(stderr);
    return kStatusMisuse;
}

}  // namespace corvane
