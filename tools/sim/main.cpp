// SPDX-License-Identifier: GPL-2.0-or-later
// corvane-sim: plays the Motorola repeater or the DMR master on real UDP
// sockets, so the daemon can be tried without the equipment.
#include <cstdio>

#include "junk_role.hpp"
#include "master_role.hpp"
#include "repeater_role.hpp"
#include "sim_clock.hpp"
#include "sim_options.hpp"

int main(int argc, char** argv) {
    using namespace corvane::sim;
    // Whoever watches the output (a person or a test) sees each line when it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    clock_start();
    SimOptions options;
    if (!parse_options(argc, argv, options)) {
        print_usage();
        return 2;
    }
    install_stop_signals();
    switch (options.role) {
    case Role::repeater: return run_repeater(options);
    case Role::master: return run_master(options);
    default: return run_junk(options);
    }
}
