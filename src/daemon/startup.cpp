// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/startup.hpp"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>

#include "core/terminal.hpp"

namespace corvane {

namespace {

constexpr int kBarCells = 70;
constexpr const char* kCpuNameCommand =
    "grep -i --color 'model name' /proc/cpuinfo | uniq | sed -e 's/model name//' | sed -e 's/: //' | "
    "sed -e 's/  / /g' | sed -e 's/@.*//'";
constexpr const char* kCpuSpeedCommand =
    "grep -i --color 'cpu MHz' /proc/cpuinfo | uniq | sed -e 's/cpu //' | sed -e 's/: //' | sed -e "
    "'s/  / /g' | sed -e 's/@.*//'";

void run_report_command(const char* command) {
    // The shell writes straight to fd 1: what we buffered must come first.
    std::fflush(stdout);
    const int status = std::system(command);
    (void)status;  // the report is informational; a failing pipeline just prints nothing
}

}  // namespace

int draw_progress_bar(std::FILE* out, unsigned wait_us) {
    int drawings = 0;
    // Single precision on purpose: p stays just below 1 after 100 steps, so the
    // bar ends at 99 % after 101 drawings.
    float p = 0.0f;
    while (p < 1.0f) {
        if (wait_us > 0) usleep(wait_us);
        std::fputc('[', out);
        const int pos = static_cast<int>(kBarCells * p);
        for (int i = 0; i < kBarCells; ++i) std::fputc(i < pos ? '=' : (i == pos ? '>' : ' '), out);
        std::fprintf(out, "] %d %%\r", static_cast<int>(100.0 * p));
        std::fflush(out);
        p = static_cast<float>(p + 0.01);
        ++drawings;
    }
    return drawings;
}

long get_mem_total() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    const unsigned long long bytes =
        static_cast<unsigned long long>(info.totalram) * static_cast<unsigned long long>(info.mem_unit);
    return static_cast<long>(bytes >> 20);
}

void print_system_report() {
    std::printf("%s[INFO]%s CPU name: ", ansi("\033[1m"), ansi("\033[0m"));
    run_report_command(kCpuNameCommand);
    std::printf("\n\n");
    std::printf("%s[INFO]%s CPU speed: ", ansi("\033[1m"), ansi("\033[0m"));
    run_report_command(kCpuSpeedCommand);
    std::printf("\n\n");
    const long mem = get_mem_total();
    if (mem != 0)
        std::printf("Vorhandener Arbeitsspeicher: %ldMB\n\n", mem);
    else
        std::printf("Konnte RAM nicht ermitteln\n");
}

}  // namespace corvane
