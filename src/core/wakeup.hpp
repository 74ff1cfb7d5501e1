// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A wake-up descriptor: one thread signals, another waits for it in poll()
// beside its socket, so the waiting thread needs no timer while it is idle.
namespace corvane {

// A non-blocking eventfd, or -1 when none can be made.
int wakeup_open();

// Makes fd readable until it is drained; -1 does nothing. Never blocks.
void wakeup_signal(int fd);

// Reads every pending signal; true when there was one.
bool wakeup_drain(int fd);

// The descriptor on which the supervisor announces a new identification
// cycle to repeater_rdac; made on first use, the same for every caller.
int rdac_wakeup_fd();

}  // namespace corvane
