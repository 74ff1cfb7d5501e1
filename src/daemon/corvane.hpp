// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Daemon start-up and the supervisor loop.
#include <pthread.h>

#include <array>
#include <cstdint>

#include "core/config.hpp"
#include "core/heartbeat.hpp"
#include "core/sockets.hpp"
#include "core/version.hpp"

namespace corvane {

using ThreadBody = void* (*)(void*);
using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, ThreadBody, void*);

// The worker thread bodies, indexed by Worker and started in that order; a
// null one is not started (tests start none, or their own).
using WorkerBodies = std::array<ThreadBody, WORKERS>;

// The daemon's own: send_voice_to_master, repeater_rdac, localrepeater_handler,
// send_voice_to_motorola.
WorkerBodies daemon_workers();

// What tests replace; the daemon runs with the defaults.
struct StartupOptions {
    const char* config_path = CONFIG_FILE_NAME;
    LocalPorts ports{};
    int motorola_port = -1;  // -1: RptrPort
    uint16_t master_audio_port = MASTER_AUDIO_PORT;
    uint16_t master_rdac_port = MASTER_RDAC_PORT;
    unsigned bar_wait_us = 10000;
    ThreadCreate create_thread = pthread_create;  // tests make it fail
    WorkerBodies workers = daemon_workers();
};

// The main thread, the supervisor's: the process's own name.
inline constexpr const char* MAIN_THREAD_NAME = "corvane";
// What the status server's threads are called where they do not name themselves.
inline constexpr const char* STATUS_THREAD_NAME = "cv-status";

enum class StartResult {
    running,         // every worker thread runs
    no_config,       // the configuration cannot be read: nothing opened, nothing started
    open_failed,     // a socket or the status server's port cannot be had: none left open, nothing started
    thread_failed,   // a worker thread could not be started (its name is printed)
};

// Start-up up to and including the thread starts and the status server.
StartResult start_daemon(const StartupOptions& options);

// The supervisor: one turn a second until SIGTERM or SIGINT (blocked in every
// thread) arrives; then STOPPING=1 goes to the service manager, dereg to the
// repeater, the stop line is printed and the process ends with status 0. Each
// turn also gives the service manager the status line and, while every
// worker's heartbeat is fresh, the watchdog ping.
[[noreturn]] void supervisor_loop();

// start_daemon with the fixed ports, READY=1, then the supervisor loop. Returns 0 when
// the configuration cannot be read and 1 when a port or a thread cannot be had;
// ends the process with 0 on SIGTERM or SIGINT.
int daemon_main();

}  // namespace corvane
