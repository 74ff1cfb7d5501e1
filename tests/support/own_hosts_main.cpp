// SPDX-License-Identifier: GPL-2.0-or-later
// corvane-own-hosts HOSTS COMMAND [ARGS...]: runs COMMAND with HOSTS as its
// /etc/hosts (a mount namespace of its own), for the scripts and end-to-end
// runs that resolve a name. HOSTS "--none": with no /etc/hosts at all, as in
// a minimal chroot (to try the tests on such a machine).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/own_hosts.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvane-own-hosts HOSTS|--none COMMAND [ARGS...]\n");
        return 2;
    }
    std::string why;
    const std::string hosts = argv[1];
    if (!corvane::test::use_own_hosts(hosts == "--none" ? nullptr : argv[1], why)) {
        std::fprintf(stderr, "corvane-own-hosts: %s\n", why.c_str());
        return 125;
    }
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
