// SPDX-License-Identifier: GPL-2.0-or-later
// corvane: bridges a Motorola DMR repeater to a DMR master. The process is
// daemon/'s: its command line, start-up and supervisor.
#include "daemon/command_line.hpp"

int main(int argc, char** argv) { return corvane::command_main(argc, argv); }
