// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/link_state.hpp"
#include "core/log_time.hpp"
#include "core/monotonic.hpp"
#include "core/notice.hpp"

namespace corvane {

StatusServer status_server;

namespace {

// The page may run its own inline script and style and fetch from its own
// origin; nothing else, and it cannot be framed.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The library's own messages (a connection over the limit, a client that
// sent garbage): the first at once, then at most one line a minute with the
// number of messages since the last.
struct LibraryLog {
    std::mutex mutex;
    RateLimitedNotice notice;
};
LibraryLog library_log;

void log_rate_limited(const char* text) {
    std::lock_guard<std::mutex> lock(library_log.mutex);
    const unsigned n = library_log.notice.note(monotonic_seconds());
    if (n == 0) return;
    LogTime stamp;
    log_time(stamp, std::time(nullptr));
    std::printf("%s Status server: %s (%u message(s) since the last such line)\n", stamp, text, n);
}

void log_library_message(void*, const char* format, va_list args) {
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    text[std::strcspn(text, "\r\n")] = '\0';
    // Its answers' bodies (HTML) add nothing to a log line.
    if (char* page = std::strstr(text, " ('<")) *page = '\0';
    log_rate_limited(text);
}

// Over the limit, a connection is accepted and closed at once: refused, not
// left waiting in the listen queue (where the library's own limit leaves it).
MHD_Result accept_connection(void* cls, const sockaddr*, socklen_t) {
    const auto& shared = *static_cast<const StatusServer::Shared*>(cls);
    if (shared.open.load() < STATUS_CONNECTION_LIMIT) return MHD_YES;
    log_rate_limited("a connection over the limit of 16 was refused");
    return MHD_NO;
}

// Called before the library closes the socket, so a socket in the table is
// always the connection's own.
void count_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto& shared = *static_cast<StatusServer::Shared*>(cls);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const int fd = info != nullptr ? info->connect_fd : -1;
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        shared.open.fetch_add(1);
        for (auto& o : shared.table)
            if (o.fd < 0) {
                o = {fd, monotonic_now_us(), false};
                break;
            }
        shared.changed.notify_one();
        return;
    }
    shared.open.fetch_sub(1);
    for (auto& o : shared.table)
        if (o.fd == fd) o = {};
}

MHD_Result handle_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                          const char*, std::size_t*, void**) {
    const auto& shared = *static_cast<const StatusServer::Shared*>(cls);
    const StatusServer::Answer a = StatusServer::answer(shared.sources, method, url);
    MHD_Response* response =
        MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.content_type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (a.status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (a.status == MHD_HTTP_OK && std::strcmp(a.content_type, "text/html; charset=utf-8") == 0)
        MHD_add_response_header(response, "Content-Security-Policy", kPagePolicy);
    const MHD_Result queued = MHD_queue_response(connection, a.status, response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

StatusServer::Answer StatusServer::answer(const StatusSources& sources, std::string_view method, std::string_view path) {
    if (method != "GET" && method != "HEAD") return {MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "method not allowed\n"};
    if (path == "/") return {MHD_HTTP_OK, "text/html; charset=utf-8", std::string(STATUS_PAGE)};
    if (path == "/status.json" || path == "/metrics") {
        StatusView view;
        take_view(sources, view);
        if (path == "/metrics") return {MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8", status_metrics(view)};
        return {MHD_HTTP_OK, "application/json", status_json(view)};
    }
    return {MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", "not found\n"};
}

bool StatusServer::start(const char* address, uint16_t port, const StatusSources& sources, unsigned timeout_s) {
    stop();
    shared_.sources = sources;
    shared_.timeout_us = int64_t{timeout_s} * 1'000'000;
    shared_.open = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
        std::printf("Can not start the status server: %s is not a dotted quad\n", address);
        errno = EINVAL;
        return false;
    }
    // Its own thread, waiting in epoll: no wake-up while nobody asks. The
    // library's own limit is a backstop above ours, so that it never stops
    // accepting (see accept_connection).
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, port, accept_connection, &shared_, handle_request,
        &shared_,
        MHD_OPTION_EXTERNAL_LOGGER, log_library_message, nullptr,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&addr),
        MHD_OPTION_CONNECTION_LIMIT, 2 * STATUS_CONNECTION_LIMIT,
        MHD_OPTION_NOTIFY_CONNECTION, count_connection, &shared_,
        MHD_OPTION_CONNECTION_TIMEOUT, timeout_s,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, STATUS_CONNECTION_MEMORY,
        MHD_OPTION_END);
    if (daemon_ == nullptr) {
        const int err = errno;
        std::printf("Can not start the status server on %s:%u: %s\n", address, static_cast<unsigned>(port),
                    err != 0 ? std::strerror(err) : "refused by the HTTP library");
        errno = err;  // for the caller's line
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : port;
    shared_.stopping = false;
    reaper_ = std::thread([this] { reap(); });
    pthread_setname_np(reaper_.native_handle(), "cv-reaper");  // as ps -L shows it
    return true;
}

// Shuts the sockets of connections older than the timeout; the library then
// reads their end and closes them. Asleep while no connection is open.
void StatusServer::reap() {
    const int64_t kLimitUs = shared_.timeout_us;
    std::unique_lock<std::mutex> lock(shared_.mutex);
    while (!shared_.stopping) {
        const int64_t now = monotonic_now_us();
        int64_t next = -1;
        for (auto& o : shared_.table) {
            if (o.fd < 0 || o.shut) continue;
            if (now - o.since_us >= kLimitUs) {
                shutdown(o.fd, SHUT_RDWR);
                o.shut = true;
            } else if (next < 0 || o.since_us + kLimitUs < next) {
                next = o.since_us + kLimitUs;
            }
        }
        if (next < 0)
            shared_.changed.wait(lock);
        else
            shared_.changed.wait_for(lock, std::chrono::microseconds(next - now));
    }
}

void StatusServer::stop() {
    if (daemon_ == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        shared_.stopping = true;
        shared_.changed.notify_one();
    }
    if (reaper_.joinable()) reaper_.join();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    port_ = 0;
    for (auto& o : shared_.table) o = {};
}

bool start_status_server(const Config& cfg) {
    StatusSources sources;
    sources.board = &status_board;
    sources.link = &link_state;
    sources.config = &cfg;
    sources.master = &master_address;
    sources.start_ms = board_wall_ms();
    sources.start_us = monotonic_now_us();
    if (!status_server.start(cfg.StatusAddress, static_cast<uint16_t>(cfg.StatusPort), sources)) return false;
    std::printf("Status page on http://%s:%u/ (/status.json, /metrics)\n", cfg.StatusAddress,
                static_cast<unsigned>(status_server.port()));
    return true;
}

}  // namespace corvane
