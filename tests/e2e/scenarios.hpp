#pragma once
// The end-to-end scenarios. Each is checked by the test suite of the same name.
#include <vector>

#include "scenario.hpp"

namespace corvane::e2e {

// Simulator times (seconds after the simulators start; the daemon follows within
// a fraction of a second and sends its first keep-alive request about 6 s later,
// after its one-second start-up bar and 1000 turns of 5 ms).
inline constexpr double PEER_LOGIN_AT = 3;
inline constexpr double PEER_KEEPALIVE_AT = 4;
inline constexpr double LATE_BY = 9;     // between the daemon's first and second keep-alive request
inline constexpr double RESTART_AT = 9;  // after the first keep-alive reply, before the second request

const std::vector<ScenarioSpec>& all_scenarios();

}  // namespace corvane::e2e
