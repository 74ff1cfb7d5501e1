// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Start-up report pieces: progress bar, CPU and memory report.
#include <cstdio>

namespace corvane {

// Draws the progress bar to out; each drawing waits wait_us microseconds first.
// Returns the number of drawings.
int draw_progress_bar(std::FILE* out, unsigned wait_us);

// Total main memory in whole MiB, 0 when it cannot be read.
long get_mem_total();

// The CPU name and speed lines and the memory line.
void print_system_report();

}  // namespace corvane
