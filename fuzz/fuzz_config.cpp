// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: arbitrary corvane.cfg contents through the reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "core/config.hpp"

// Puts each input into one reused in-memory file, which the config reader then opens by its /proc
// path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = [] {
        std::freopen("/dev/null", "w", stdout);
        return memfd_create("corvane.cfg", 0);
    }();
    // Cutting the file to zero first drops the tail a longer earlier input would leave.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    corvane::Config cfg;
    corvane::read_config_file(path, cfg);
    return 0;
}
