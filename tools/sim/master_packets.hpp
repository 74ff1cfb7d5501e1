#pragma once
// What the simulated DMR master sends, and how it reads what the daemon sends it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::sim {

inline constexpr std::size_t ANSWER_LEN = 1;  // one-byte answer to a login or keep-alive
inline constexpr std::size_t RDAC_ACK_BYTES = 24;
inline constexpr std::size_t RDAC_FIRST_LEN = 225;
inline constexpr std::size_t RDAC_SECOND_LEN = 71;

// The acknowledgement of an identification pair; the daemon looks only at its length.
std::size_t build_rdac_ack(std::span<uint8_t> out);

// What arrived on the voice/login port (62006) or the identification port (62007).
void describe_audio_port(const uint8_t* p, std::size_t len, char* out, std::size_t capacity);
void describe_rdac_port(const uint8_t* p, std::size_t len, char* out, std::size_t capacity);

}  // namespace corvane::sim
