// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// decode48bit: the embedded signalling of DMR voice bursts, i.e. the EMB check (QR(16,7,6))
// and the embedded link control (BPTC of Hamming(16,11,4) rows with the 5-bit checksum).
#include "dmr/crc5.hpp"
#include "dmr/emb.hpp"
#include "dmr/embedded_lc.hpp"
#include "dmr/hamming16114.hpp"
#include "dmr/qr1676.hpp"
