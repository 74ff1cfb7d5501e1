// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A test that resolves a name brings the name: a private mount namespace in
// which /etc/hosts is the test's own file, whether or not the machine has an
// /etc/hosts at all (a minimal chroot or container often has none). Where
// the machine has one, that file alone is covered; where it has none, /etc
// is covered by a copy of itself (its entries bound one by one) that holds
// the test's file as well. As root a mount namespace; otherwise a user
// namespace around it, where the kernel allows one.
#include <string>

namespace corvane::test {

// Call in a single-threaded process (a child after fork, or a tool before
// exec): the rest of the process sees `hosts_path` as /etc/hosts. A null
// path covers /etc/hosts with nothing (the machine without one). False and
// the reason in `why` when no namespace could be made.
bool use_own_hosts(const char* hosts_path, std::string& why);

// Runs `body` in a forked child whose /etc/hosts is `hosts_text`, after
// `without_etc_hosts` first hid the machine's own; the child's standard
// output comes back in `out`. Returns the child's exit status, or -1 with
// the reason in `out` when no namespace could be made.
int run_with_own_hosts(const std::string& hosts_text, bool without_etc_hosts, int (*body)(), std::string& out);

}  // namespace corvane::test
