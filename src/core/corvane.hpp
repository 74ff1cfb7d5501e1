#pragma once
// Daemon start-up and the supervisor loop.
#include <cstdint>

#include "core/config.hpp"
#include "core/sockets.hpp"

namespace corvane {

using ThreadBody = void* (*)(void*);

// What the other subsystems contribute to start-up; main() fills it in.
struct StartupHooks {
    void (*init_golay)() = nullptr;
    void (*sign_templates)(const uint8_t* bridge_id, const uint8_t* key) = nullptr;
    // send_voice_to_hytera, repeater_rdac, localrepeater_handler, send_voice_to_motorola
    ThreadBody threads[4] = {};
};

struct StartupOptions {
    const char* config_path = CONFIG_FILE_NAME;
    LocalPorts ports{};
    int motorola_port = -1;  // -1: RptrPort
    uint16_t master_audio_port = MASTER_AUDIO_PORT;
    uint16_t master_rdac_port = MASTER_RDAC_PORT;
    unsigned bar_wait_us = 10000;
};

inline constexpr const char* CORVANE_VERSION = "0.95";

// Firmware text shown to the master; set right after the configuration is read.
extern char RptrFw[13];

// Start-up up to and including the thread starts. False when the configuration
// cannot be read (nothing opened, nothing started).
bool start_daemon(const StartupHooks& hooks, const StartupOptions& options);

// The supervisor: one turn a second, for ever.
[[noreturn]] void supervisor_loop();

// start_daemon with the fixed ports, then the supervisor loop; returns 0 only
// when the configuration cannot be read.
int daemon_main(const StartupHooks& hooks);

}  // namespace corvane
