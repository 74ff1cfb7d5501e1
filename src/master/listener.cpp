#include "master/listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "core/sockets.hpp"

namespace corvane {

bool listener_turn(int service_sock) {
    if (service_sock < 0) return false;
    uint8_t buffer[224];
    const ssize_t n = recv(service_sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 1) return false;
    std::printf("Local_Repeater_rdac \n");
    return true;
}

void* localrepeater_handler(void*) {
    std::printf("\033[0;33m");
    std::printf("Start Local Repeater Modul  V1.34\n");
    std::printf("\033[0m");
    for (;;) {
        usleep(2000);
        listener_turn(sockets.Local_Repeater_srv_sock);
    }
}

}  // namespace corvane
