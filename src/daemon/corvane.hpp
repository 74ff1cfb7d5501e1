// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Daemon start-up and the supervisor loop.
#include <pthread.h>

#include <cstdint>
#include <span>

#include "core/config.hpp"
#include "daemon/notify.hpp"
#include "core/sockets.hpp"
#include "core/version.hpp"

namespace corvane {

using ThreadBody = void* (*)(void*);

// What the other subsystems contribute to start-up; main() fills it in.
// The worker threads start in this order; an empty slot is skipped.
struct StartupHooks {
    void (*init_golay)() = nullptr;
    void (*sign_templates)(const uint8_t* bridge_id, const uint8_t* key) = nullptr;
    ThreadBody link_reader = nullptr;    // send_voice_to_master
    ThreadBody rdac = nullptr;           // repeater_rdac
    ThreadBody listener = nullptr;       // localrepeater_handler
    ThreadBody master_reader = nullptr;  // send_voice_to_motorola
    // The signed de-registration request sent to the repeater on SIGTERM/SIGINT.
    std::span<const uint8_t> stop_packet{};
    // The calls being bridged, for the status line; empty: the line names none.
    CallsInProgress calls_in_progress = nullptr;
    // The status server, started after the workers when StatusPort is set. A
    // server that cannot listen is named in the log; the bridge runs on.
    bool (*status_server)(const Config& cfg) = nullptr;
};

using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, ThreadBody, void*);

struct StartupOptions {
    const char* config_path = CONFIG_FILE_NAME;
    LocalPorts ports{};
    int motorola_port = -1;  // -1: RptrPort
    uint16_t master_audio_port = MASTER_AUDIO_PORT;
    uint16_t master_rdac_port = MASTER_RDAC_PORT;
    unsigned bar_wait_us = 10000;
    ThreadCreate create_thread = pthread_create;  // tests make it fail
};

enum class StartResult {
    running,         // every worker thread runs
    no_config,       // the configuration cannot be read: nothing opened, nothing started
    thread_failed,   // a worker thread could not be started (its name is printed)
};

// Start-up up to and including the thread starts.
StartResult start_daemon(const StartupHooks& hooks, const StartupOptions& options);

// The supervisor: one turn a second until SIGTERM or SIGINT (blocked in every
// thread) arrives; then STOPPING=1 goes to the service manager, dereg to the
// repeater, the stop line is printed and the process ends with status 0. Each
// turn also gives the service manager the status line and, while every
// worker's heartbeat is fresh, the watchdog ping.
[[noreturn]] void supervisor_loop(const StartupHooks& hooks);

// start_daemon with the fixed ports, READY=1, then the supervisor loop. Returns 0 when
// the configuration cannot be read and 1 when a thread cannot be started;
// ends the process with 0 on SIGTERM or SIGINT.
int daemon_main(const StartupHooks& hooks);

}  // namespace corvane
