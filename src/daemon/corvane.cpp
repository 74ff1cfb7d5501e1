// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/corvane.hpp"

#include <arpa/inet.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bridge/master_reader.hpp"
#include "bridge/motorola_to_master.hpp"
#include "bridge/position_report.hpp"
#include "core/heartbeat.hpp"
#include "core/link_state.hpp"
#include "core/log_priority.hpp"
#include "core/master_address.hpp"
#include "core/monotonic.hpp"
#include "core/status_board.hpp"
#include "core/terminal.hpp"
#include "daemon/master_lookup.hpp"
#include "daemon/notify.hpp"
#include "daemon/startup.hpp"
#include "daemon/stop.hpp"
#include "daemon/supervisor.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "master/listener.hpp"
#include "master/rdac.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/link_reader.hpp"
#include "status/status_server.hpp"

namespace corvane {

namespace {

// The supervisor's: written at start, then by the supervisor thread alone.
MasterLookup supervisor_lookup;

void print_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = {};
    localtime_r(&now, &local);
    asctime_r(&local, text);
    std::printf("Date: %s", text);
}

// The line that names a port the daemon cannot have and why, at priority err.
void print_port_failure(const char* protocol, unsigned port, const char* key, int err) {
    log_line(Severity::error, "Can not open %s port %u%s%s%s: %s\n", protocol, port, *key ? " (" : "", key,
             *key ? ")" : "", err != 0 ? std::strerror(err) : "refused by the HTTP library");
}

// Opens the four sockets in order, stopping at the first failure, which closes
// those already open: all or nothing.
bool open_sockets(const StartupOptions& options) {
    const uint16_t motorola = options.motorola_port >= 0 ? static_cast<uint16_t>(options.motorola_port)
                                                         : static_cast<uint16_t>(config.RptrPort);
    const struct {
        int (*open)(uint16_t);
        uint16_t port;
        const char* failed;
        const char* key;  // the configuration key that names the port, if one does
    } steps[] = {
        {Local_Repeater_srv_open, options.ports.service, "* Local_Repeater_srv_open() failed", ""},
        {Local_Repeater_audio_srv_open, options.ports.audio, "Local_Repeater_audio_srv_open() failed", ""},
        {Local_Repeater_rdac_srv_open, options.ports.rdac, "Local_Repeater_rdac_srv_open() failed", ""},
        {Corvane, motorola, "Corvane_srv_open failed", "RptrPort"},
    };
    for (const auto& step : steps) {
        const int err = step.open(step.port);
        if (err == 0) continue;
        log_line(Severity::error, "%s\n", step.failed);
        print_port_failure("UDP", step.port, step.key, err);
        close_sockets();
        return false;
    }
    return true;
}

// On a terminal with colours and the progress bar; elsewhere (a journal, a
// pipe) the same lines as plain text: no escapes, no carriage returns.
void print_banner(unsigned bar_wait_us) {
    std::printf("\n\nCorvane %s initialized...entering processing id %s\n", CORVANE_VERSION, "");
    std::printf("%sTIMER SET Please Wait%s, %s8sek\n", ansi("\033[4;32m"), ansi("\033[0m"), ansi("\033[1;36m"));
    if (log_terminal()) {
        draw_progress_bar(stdout, bar_wait_us);
        std::printf("\n");
    }
    std::printf("%s", ansi("\033[0m"));
    std::printf("%s[ OK ]%s Initializing...\n", ansi("\033[1;32m"), ansi("\033[0m"));
    print_system_report();
}

// The reader thread owns the converters' state; it lives as long as the
// process. The hooks are set before the reader starts.
void wire_converters() {
    static MotorolaToMasterSlots voice_converter;
    voice_converter.timeslots = &config.Timeslots;
    voice_converter.colour_code = &config.ColourCode;
    static PositionReports position_reports;
    position_reports.timeslots = &config.Timeslots;
    link_reader_hooks.voice = PacketHook::bind<motorola_voice_hook>(voice_converter);
    link_reader_hooks.data = PacketHook::bind<position_data_hook>(position_reports);
}

// A daemon without one of its threads would look alive and bridge nothing:
// stop at the first thread that cannot start.
bool start_threads(const WorkerBodies& bodies, ThreadCreate create) {
    const struct {
        const char* name;
        Worker worker;
    } slots[] = {{"send_voice_to_master", Worker::link_reader},
                 {"repeater_rdac", Worker::rdac},
                 {"localrepeater_handler", Worker::listener},
                 {"send_voice_to_motorola", Worker::master_reader}};
    for (const auto& slot : slots) {
        const ThreadBody body = bodies[static_cast<std::size_t>(slot.worker)];
        if (body == nullptr) continue;
        // From its start on, a thread that never reaches its first turn goes stale too.
        heartbeats.stamp(slot.worker, monotonic_now_us());
        pthread_t thread;
        const int err = create(&thread, nullptr, body, nullptr);
        if (err != 0) {
            log_line(Severity::error, "Can not start thread %s: %s\n", slot.name, std::strerror(err));
            std::fflush(stdout);
            return false;
        }
        // A thread that has already ended has no name to take; nothing to say then.
        pthread_setname_np(thread, WORKER_THREAD_NAMES[static_cast<std::size_t>(slot.worker)]);
        pthread_detach(thread);
    }
    return true;
}

// The calls being bridged, for the status line: the board's.
std::size_t calls_in_progress(std::span<CallInProgress> out) {
    CallsNow calls;
    status_board.calls_in_progress(calls);
    return status_line_calls(calls, out);
}

}  // namespace

WorkerBodies daemon_workers() {
    return {send_voice_to_master, repeater_rdac, localrepeater_handler, send_voice_to_motorola};
}

StartResult start_daemon(const StartupOptions& options) {
    print_date();
    LISTEN_IP = "0.0.0.0";
    std::printf("Initialize Golay-23-12 table\n");
    init_Golay_23_12();
    std::printf("Read Configfile %s\n", CONFIG_FILE_NAME);
    if (read_config_file(options.config_path, config) != 1) {
        log_line(Severity::error, "Can not read Configfile %s\n", CONFIG_FILE_NAME);
        return StartResult::no_config;
    }
    std::snprintf(RptrFw, sizeof RptrFw, "%s", "Qorm MM 0.95");
    master_lookup_start(supervisor_lookup, config, master_address, monotonic_seconds());
    peers = make_peers(config, options.master_audio_port, options.master_rdac_port);
    // A daemon without one of its ports would look alive and bridge nothing:
    // every socket and the status server, or none and the end (status 1).
    if (!open_sockets(options)) {
        std::printf("%s", ansi("\033[0m"));
        std::fflush(stdout);
        return StartResult::open_failed;
    }
    sign_control_templates(config.MyBridgeID, config.Key);
    print_banner(options.bar_wait_us);
    std::printf("%s", ansi("\033[0m"));
    std::fflush(stdout);
    // Before the workers, so that a port it cannot have ends the start with no
    // thread running; after block_stop_signals (daemon_main), so its threads
    // never take SIGTERM.
    if (config.StatusPort != 0) {
        // A new thread takes its creator's name: the server's threads are
        // cv-status unless named otherwise (the reaper cv-reaper; a
        // libmicrohttpd built with thread names calls its own MHD-single).
        pthread_setname_np(pthread_self(), STATUS_THREAD_NAME);
        const bool listening = start_status_server(config);
        const int err = errno;
        pthread_setname_np(pthread_self(), MAIN_THREAD_NAME);
        if (!listening) {
            print_port_failure("TCP", config.StatusPort, "StatusPort", err);
            std::fflush(stdout);
            close_sockets();
            return StartResult::open_failed;
        }
        std::fflush(stdout);
    }
    wire_converters();
    if (!start_threads(options.workers, options.create_thread)) return StartResult::thread_failed;
    return StartResult::running;
}

void supervisor_loop() {
    const sigset_t stop = stop_signals();
    NotifyState notify;
    notify_ready(notify, monotonic_now_us());
    for (;;) {
        // The one-second sleep, cut short by a stop signal.
        if (const int signo = wait_for_stop(stop, 1000); signo != 0) {
            notify_stopping();
            announce_stop(signo, dereg, sockets.Corvane_sock, peers.repeater, std::time(nullptr));
            std::fflush(stdout);
            // The workers never end; the process ends around them without
            // running destructors they might still be using.
            _exit(0);
        }
        supervisor_turn(link_state, sockets.Local_Repeater_audio_srv_sock, peers.master_audio, supervisor_lookup,
                        monotonic_seconds(), std::time(nullptr), rdac_wakeup_fd(), &status_board);
        // The repeater's converter has no timer: a call it left without a
        // terminator ends on the board here.
        status_board.end_silent_calls(CallDirection::repeater_to_network, monotonic_now_us());
        std::array<CallInProgress, MAX_CALLS_SHOWN> calls{};
        const std::size_t n = calls_in_progress(calls);
        const auto beats = heartbeat_readings(heartbeats);
        // The master's current address (it follows a name), the configured text until one is known.
        char master_text[INET_ADDRSTRLEN] = {};
        in_addr_t master_now = 0;
        const bool known = master_address.load(master_now);
        if (known) inet_ntop(AF_INET, &master_now, master_text, sizeof master_text);
        NotifyInput in;
        in.link = &link_state;
        in.repeater = peers.repeater;
        in.master_ip = known ? master_text : config.MasterIP;
        in.calls = std::span<const CallInProgress>(calls.data(), std::min(n, calls.size()));
        in.heartbeats = beats;
        notify_turn(notify, in, monotonic_now_us());
    }
}

int daemon_main() {
    // A journal or a pipe must see each log line when it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    set_log_terminal(isatty(STDOUT_FILENO) == 1);
    set_log_journal(fd_is_journal_stream(STDOUT_FILENO, std::getenv("JOURNAL_STREAM")));
    // Before any worker exists, so that every thread inherits the mask and
    // only the supervisor ever takes the stop signals.
    block_stop_signals();
    pthread_setname_np(pthread_self(), MAIN_THREAD_NAME);
    switch (start_daemon(StartupOptions{})) {
    case StartResult::no_config: return 0;
    case StartResult::open_failed:
    case StartResult::thread_failed: return 1;
    case StartResult::running: break;
    }
    supervisor_loop();
}

}  // namespace corvane
