// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/network_alias.hpp"

#include "dmr/embedded_lc.hpp"
#include "dmr/talker_alias.hpp"

namespace corvane {

bool network_alias_lc(std::span<const uint8_t, 128> embedded, FullLc& lc) {
    // Decoding fills a local first, so the caller's lc is written only after both checks pass and
    // stays untouched on a false return.
    FullLc decoded{};
    if (check_embedded_lc(embedded.data(), decoded) != EmbeddedLcCheck::ok) return false;
    if (!is_talker_alias_lc(decoded)) return false;
    lc = decoded;
    return true;
}

}  // namespace corvane
