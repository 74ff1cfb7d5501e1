// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The command line, for people rather than for the daemon's run: with no
// argument the daemon runs as always; --check reads a configuration with the
// daemon's own rules and ends; --version and --help answer and end.
#include <cstdio>

namespace corvane {

enum class CommandKind {
    run,      // no argument: the daemon
    check,    // --check [FILE]
    version,  // --version
    help,     // --help
    misuse,   // anything else: usage on standard error, status 2
};

struct Command {
    CommandKind kind = CommandKind::run;
    const char* file = nullptr;  // --check: FILE, or corvane.cfg when none is given
    const char* bad = nullptr;   // misuse: the argument not understood
};

Command parse_command_line(int argc, char** argv);

// --check: the file's echo and error lines as the daemon prints them, the
// master's address when MasterIP is a host name the resolver knows, then one
// verdict line. 0 when the daemon would start with the file, 1 when not. No
// socket is opened, no thread started.
int check_configuration(const char* path);

void print_usage(std::FILE* out);
void print_help(std::FILE* out);

// What main runs: the command, or daemon_main() without arguments.
// Returns the process's status.
int command_main(int argc, char** argv);

}  // namespace corvane
