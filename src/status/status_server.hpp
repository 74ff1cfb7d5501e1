// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The status server: GNU libmicrohttpd in its own polling thread (epoll), on
// StatusAddress:StatusPort. Read-only: GET and HEAD of /, /status.json and
// /metrics; everything else is 404 or 405. Bounded: 16 connections, 16 KiB of
// request per connection, and 10 s per connection: the library closes one
// idle that long, and a second thread of ours (asleep while no connection is
// open) shuts one that has lived that long, so that a client sending a byte
// a second cannot hold a connection. Nothing is logged per request; the
// library's complaints (a connection over the limit, say) make at most one
// line a minute.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "status/status_view.hpp"

struct MHD_Daemon;

namespace corvane {

inline constexpr unsigned STATUS_CONNECTION_LIMIT = 16;
inline constexpr unsigned STATUS_CONNECTION_TIMEOUT_S = 10;
inline constexpr std::size_t STATUS_CONNECTION_MEMORY = 16 * 1024;

// The page at /: one self-contained HTML file (no external script, style or font).
extern const std::string_view STATUS_PAGE;

class StatusServer {
public:
    StatusServer() = default;
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;
    ~StatusServer() { stop(); }

    // Listens on address:port (port 0: any free one, for tests); false with
    // the reason printed, and in errno (0: the library's own refusal), when
    // it cannot. Tests shorten the timeout.
    bool start(const char* address, uint16_t port, const StatusSources& sources,
               unsigned timeout_s = STATUS_CONNECTION_TIMEOUT_S);
    void stop();
    uint16_t port() const { return port_; }
    bool running() const { return daemon_ != nullptr; }

    // The answer to one request: status code, content type and body.
    struct Answer {
        unsigned status;
        const char* content_type;
        std::string body;
    };
    static Answer answer(const StatusSources& sources, std::string_view method, std::string_view path);

    // What the library's callbacks and the connection reaper share.
    struct Shared {
        StatusSources sources{};
        std::atomic<unsigned> open{0};  // connections taken and not yet closed
        // The open connections' sockets and when they were taken (monotonic).
        struct Open {
            int fd = -1;
            int64_t since_us = 0;
            bool shut = false;
        };
        std::mutex mutex;
        std::condition_variable changed;
        Open table[2 * STATUS_CONNECTION_LIMIT];
        bool stopping = false;
        int64_t timeout_us = 0;
    };

private:
    void reap();
    MHD_Daemon* daemon_ = nullptr;
    Shared shared_;
    std::thread reaper_;
    uint16_t port_ = 0;
};

// The daemon's server, started by start_status_server from the configuration.
extern StatusServer status_server;

// Starts status_server on config.StatusAddress:StatusPort over the process's
// board and link state; prints the line that says where (or why not).
bool start_status_server(const Config& config);

}  // namespace corvane
