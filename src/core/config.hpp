// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The settings of corvane.cfg (nine required; Timeslots, ColourCode, StatusPort,
// StatusAddress and JitterBuffer optional), read once at start and read-only afterwards.
#include <cstdint>

namespace corvane {

inline constexpr const char* CONFIG_FILE_NAME = "corvane.cfg";

// Timeslots bridged, one bit per slot: Timeslots=1, 2 or 1,2.
inline constexpr uint8_t TIMESLOT_1 = 1;
inline constexpr uint8_t TIMESLOT_2 = 2;
inline constexpr uint8_t TIMESLOTS_BOTH = TIMESLOT_1 | TIMESLOT_2;

// MasterIP holds a dotted quad or a host name of at most this many characters.
inline constexpr unsigned HOST_NAME_MAX_LEN = 253;
// The colour code of the frames toward the master when ColourCode is absent.
inline constexpr uint8_t DEFAULT_COLOUR_CODE = 1;
// The most a call from the network may be held back to ride out a path's
// jitter, in ms, when JitterBuffer is absent; and the most it may be set to.
inline constexpr uint32_t DEFAULT_JITTER_BUFFER_MS = 500;
inline constexpr uint32_t JITTER_BUFFER_MAX_MS = 1000;

struct Config {
    char RptrCall[9] = {};     // 3..8 characters
    uint32_t RptrID = 0;       // repeater DMR ID shown to the master
    char RptrIP[16] = {};      // Motorola repeater address, dotted quad
    uint32_t RptrPort = 0;     // Motorola link port, local and remote
    char MasterIP[HOST_NAME_MAX_LEN + 1] = {};  // DMR master: dotted quad or host name
    int32_t RptrQRGtx = 0;     // Hz
    int32_t RptrQRGrx = 0;     // Hz
    uint8_t MyBridgeID[4] = {};  // our peer ID on the Motorola link, big-endian
    uint8_t Key[20] = {};        // network key; never logged
    uint8_t Timeslots = TIMESLOT_2;  // TIMESLOT_* bits; timeslot 2 alone when the key is absent
    uint8_t ColourCode = DEFAULT_COLOUR_CODE;  // 0..15, slot type and EMB toward the master
    uint32_t StatusPort = 0;         // TCP port of the status server, 1024..65535; 0: no server
    char StatusAddress[16] = "127.0.0.1";  // the status server's listening address, dotted quad
    uint32_t JitterBuffer = DEFAULT_JITTER_BUFFER_MS;  // ms, 0..1000; 0: no waiting, no stand-ins
};

// Whether `text` is a host name MasterIP may hold: at most HOST_NAME_MAX_LEN
// characters, labels of 1..63 letters, digits and hyphens that neither start
// nor end with a hyphen, no empty label (so no trailing dot), and a last label
// that is not all digits (such a value is a mistyped address, not a name).
bool is_host_name(const char* text);

// Whether MasterIP as read holds a dotted quad (inet_aton's forms, as before
// names were allowed) rather than a host name.
bool master_is_address(const Config& cfg);

// The slots a converter bridges, given the setting it was handed (nullptr:
// none was, timeslot 2 alone as without the key).
constexpr uint8_t bridged_timeslots(const uint8_t* setting) { return setting != nullptr ? *setting : TIMESLOT_2; }

// Whether timeslot `slot` (1 or 2) is bridged under the TIMESLOT_* bits `timeslots`.
constexpr bool bridges_slot(uint8_t timeslots, int slot) {
    return (slot == 1 || slot == 2) && (timeslots & (1u << (slot - 1))) != 0;
}

// The process-wide settings; written only by start_daemon (read_config_file) before any thread starts.
extern Config config;

// Reads path into cfg, printing the echo lines and messages. Returns 1 when
// every required key came exactly once and every optional key at most once,
// and no line of a known key was refused; 0 otherwise (also when path cannot
// be opened). A refused value is never stored.
int read_config_file(const char* path, Config& cfg);

// Decodes a network key text (at most 40 hex digits, right-aligned) into 20 bytes.
// Returns false, leaving key untouched, for a longer text or a non-hex character.
bool parse_network_key(const char* text, uint8_t (&key)[20]);

}  // namespace corvane
