// SPDX-License-Identifier: GPL-2.0-or-later
#include "master/listener.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>

#include "core/sockets.hpp"
#include "core/terminal.hpp"

namespace corvane {

bool listener_turn(int service_sock) {
    if (service_sock < 0) return false;
    uint8_t buffer[224];
    const ssize_t n = recv(service_sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 1) return false;
    std::printf("Local_Repeater_rdac \n");
    return true;
}

bool listener_wait(int service_sock, int timeout_ms) {
    pollfd p{service_sock, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

void* localrepeater_handler(void*) {
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("Start Local Repeater Modul  V1.34\n");
    std::printf("%s", ansi("\033[0m"));
    for (;;) {
        listener_wait(sockets.Local_Repeater_srv_sock);
        listener_turn(sockets.Local_Repeater_srv_sock);
    }
}

}  // namespace corvane
