// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The link reader's context over loopback sockets, as the tests drive its turn.
#include <cstdint>

#include "motorola/link_reader.hpp"
#include "support/udp.hpp"

namespace corvane::test {

// Reads `daemon` (Corvane_sock), answers `repeater`, sends to `master` from `audio`
// (the 62006 socket); no hooks.
inline ReaderContext reader_context(const UdpSocket& daemon, const UdpSocket& audio, const UdpSocket& repeater,
                                    const UdpSocket& master, const uint8_t* key, LinkState& link, SharedAddress& from) {
    ReaderContext ctx;
    ctx.motorola_sock = daemon.fd();
    ctx.audio_sock = audio.fd();
    ctx.repeater = repeater.addr();
    ctx.master_audio = master.addr();
    ctx.key = key;
    ctx.link = &link;
    ctx.from = &from;
    return ctx;
}

}  // namespace corvane::test
