// SPDX-License-Identifier: GPL-2.0-or-later
// corvane: bridges a Motorola DMR repeater to a DMR master.
//
// Everything the subsystems contribute to the running daemon is wired here, in
// one place: the start-up steps, the four worker threads, the converters the
// Motorola link reader hands its voice and data packets to, and the status
// server (only with StatusPort).
#include "bridge/master_reader.hpp"
#include "bridge/motorola_to_master.hpp"
#include "bridge/position_report.hpp"
#include "daemon/command_line.hpp"
#include "daemon/corvane.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "master/listener.hpp"
#include "master/rdac.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/link_reader.hpp"
#include "status/status_server.hpp"

int main(int argc, char** argv) {
    // The reader thread owns the converters' state; it lives as long as the process.
    static corvane::MotorolaToMasterSlots voice_converter;
    voice_converter.timeslots = &corvane::config.Timeslots;
    voice_converter.colour_code = &corvane::config.ColourCode;
    static corvane::PositionReports position_reports;
    // Read by the reader thread once it runs, after the configuration is read.
    position_reports.timeslots = &corvane::config.Timeslots;
    corvane::link_reader_hooks.voice = corvane::PacketHook::bind<corvane::motorola_voice_hook>(voice_converter);
    corvane::link_reader_hooks.data = corvane::PacketHook::bind<corvane::position_data_hook>(position_reports);

    corvane::StartupHooks hooks;
    hooks.init_golay = corvane::init_Golay_23_12;
    hooks.sign_templates = corvane::sign_control_templates;
    hooks.link_reader = corvane::send_voice_to_master;
    hooks.rdac = corvane::repeater_rdac;
    hooks.listener = corvane::localrepeater_handler;
    hooks.master_reader = corvane::send_voice_to_motorola;
    hooks.stop_packet = corvane::dereg;
    hooks.status_server = corvane::start_status_server;
    hooks.calls_in_progress = [](std::span<corvane::CallInProgress> out) {
        corvane::CallsNow calls;
        corvane::status_board.calls_in_progress(calls);
        return corvane::status_line_calls(calls, out);
    };
    return corvane::command_main(argc, argv, hooks);
}
