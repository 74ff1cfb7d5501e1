/*
 * Brings the daemon up in a fixed order, then keeps the calling thread on supervision. daemon_main
 * makes stdout line-buffered and calls start_daemon, which reads the settings, builds the peer
 * addresses, opens the sockets and starts the worker threads handed in by the hooks. The settings
 * come first because the Motorola port, the peers and the template signing draw on them. The
 * calling thread then stays in supervisor_loop, passing the shared link state, the audio socket
 * and the master's address to supervisor_turn.
 */
#include "core/corvane.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/link_state.hpp"
#include "core/startup.hpp"
#include "core/supervisor.hpp"

namespace corvane {

char RptrFw[13] = {};

namespace {

void print_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = {};
    localtime_r(&now, &local);
    asctime_r(&local, text);
    // asctime_r ends its text with a line feed, so the format adds none.
    std::printf("Date: %s", text);
}

// Opens the four sockets in order, stopping at the first failure.
bool open_sockets(const StartupOptions& options) {
    if (Local_Repeater_srv_open(options.ports.service) != 0) {
        std::printf("* Local_Repeater_srv_open() failed\n");
        return false;
    }
    if (Local_Repeater_audio_srv_open(options.ports.audio) != 0) {
        std::printf("Local_Repeater_audio_srv_open() failed\n");
        return false;
    }
    if (Local_Repeater_rdac_srv_open(options.ports.rdac) != 0) {
        std::printf("Local_Repeater_rdac_srv_open() failed\n");
        return false;
    }
    // A negative motorola_port selects RptrPort from the settings, so config must be filled before
    // this runs; 0 or more overrides it.
    const uint16_t motorola = options.motorola_port >= 0 ? static_cast<uint16_t>(options.motorola_port)
                                                         : static_cast<uint16_t>(config.RptrPort);
    if (Corvane(motorola) != 0) {
        std::printf("Corvane_srv_open failed\n");
        return false;
    }
    return true;
}

void print_banner(unsigned bar_wait_us) {
    std::printf("\n\nCorvane %s initialized...entering processing id %s\n", CORVANE_VERSION, "");
    std::printf("%sTIMER SET Please Wait%s, %s8sek\n", "\033[4;32m", "\033[0m", "\033[1;36m");
    draw_progress_bar(stdout, bar_wait_us);
    std::printf("\n");
    std::printf("\033[0m");
    std::printf("\033[1;32m[ OK ]\033[0m Initializing...\n");
    print_system_report();
}

void start_threads(const StartupHooks& hooks) {
    for (ThreadBody body : hooks.threads) {
        // Unused entries of the hook array are null and are skipped.
        if (body == nullptr) continue;
        pthread_t thread;
        pthread_create(&thread, nullptr, body, nullptr);
        // Detached because no one joins the workers; their resources are released when they end.
        pthread_detach(thread);
    }
}

}  // namespace

bool start_daemon(const StartupHooks& hooks, const StartupOptions& options) {
    print_date();
    LISTEN_IP = "0.0.0.0";
    std::printf("Initialize Golay-23-12 table\n");
    if (hooks.init_golay != nullptr) hooks.init_golay();
    std::printf("Read Configfile %s\n", CONFIG_FILE_NAME);
    if (read_config_file(options.config_path, config) != 1) {
        std::printf("Can not read Configfile %s\n", CONFIG_FILE_NAME);
        return false;
    }
    // The text's 12 characters and the terminator fill the 13-byte buffer exactly; a longer one
    // would be cut short.
    std::snprintf(RptrFw, sizeof RptrFw, "%s", "Qorm MM 0.95");
    peers = make_peers(config, options.master_audio_port, options.master_rdac_port);
    if (open_sockets(options)) {
        if (hooks.sign_templates != nullptr) hooks.sign_templates(config.MyBridgeID, config.Key);
        print_banner(options.bar_wait_us);
    }
    std::printf("\033[0m");
    std::fflush(stdout);
    // Started last, so the workers find config, RptrFw and peers already written.
    start_threads(hooks);
    return true;
}

void supervisor_loop() {
    for (;;) {
        sleep(1);
        supervisor_turn(link_state, sockets.Local_Repeater_audio_srv_sock, peers.master_audio,
                        config.MasterIP, std::time(nullptr));
    }
}

int daemon_main(const StartupHooks& hooks) {
    // A journal or a pipe must see each log line when it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!start_daemon(hooks, StartupOptions{})) return 0;
    supervisor_loop();
}

}  // namespace corvane
