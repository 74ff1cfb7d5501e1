// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The nine settings of corvane.cfg, read once at start and read-only afterwards.
#include <cstdint>

namespace corvane {

inline constexpr const char* CONFIG_FILE_NAME = "corvane.cfg";

struct Config {
    char RptrCall[9] = {};     // 3..8 characters
    uint32_t RptrID = 0;       // repeater DMR ID shown to the master
    char RptrIP[16] = {};      // Motorola repeater address, dotted quad
    uint32_t RptrPort = 0;     // Motorola link port, local and remote
    char MasterIP[16] = {};    // DMR master address, dotted quad
    int32_t RptrQRGtx = 0;     // Hz
    int32_t RptrQRGrx = 0;     // Hz
    uint8_t MyBridgeID[4] = {};  // our peer ID on the Motorola link, big-endian
    uint8_t Key[20] = {};        // network key; never logged
};

// The process-wide settings; written only by read_config() before any thread starts.
extern Config config;

// Reads path into cfg, printing the echo lines and messages. Returns 1 when
// exactly nine entries were accepted, 0 otherwise (also when path cannot be opened).
int read_config_file(const char* path, Config& cfg);

// Reads corvane.cfg from the working directory into `config`.
int read_config();

// Decodes a network key text (at most 40 hex digits, right-aligned) into 20 bytes.
// Returns false, leaving key untouched, for a longer text or a non-hex character.
bool parse_network_key(const char* text, uint8_t (&key)[20]);

}  // namespace corvane
