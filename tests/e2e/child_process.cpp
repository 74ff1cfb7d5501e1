// SPDX-License-Identifier: GPL-2.0-or-later
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::e2e {

namespace {

// Starts a program with its stdout and stderr joined in one pipe, turns what arrives into
// time-stamped lines and collects its exit status once. After start() the owner keeps calling
// pump_output(), which waits on the pipes of several children, then drains and reaps each without
// blocking. The state to protect is pid_ with exited_: once the child is reaped its pid may be
// given to another process, so signals and waits go through that check. run_command() wraps the
// whole cycle for short tools.
double seconds_since(Clock::time_point origin) {
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void become(char* const* argv, int netns_fd, const char* cwd, int out_fd, int null_fd, pid_t parent) {
    // Do not outlive the test if it dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork() and prctl(), no death signal would come; a changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(125);
    if (netns_fd >= 0 && setns(netns_fd, CLONE_NEWNET) != 0) _exit(126);
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    // dup2() clears close-on-exec on the copies, so descriptors 0 to 2 survive execv() while the
    // originals close by themselves.
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    execv(argv[0], argv);
    // _exit() avoids running the parent's exit handlers and flushing its copied stdio buffers.
    // start() has already returned true by then, so a failed exec shows up only as exit code 127.
    _exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() {
    kill_now();
    if (out_fd_ >= 0) close(out_fd_);
}

bool ChildProcess::start(const SpawnSpec& spec, Clock::time_point origin, std::string& error) {
    origin_ = origin;
    std::vector<char*> argv;
    // The pointers borrow from spec.argv and are gathered before fork(), because allocating memory
    // in the child is not async-signal-safe.
    for (const std::string& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int netns_fd = -1;
    if (!spec.netns.empty()) {
        const std::string path = "/var/run/netns/" + spec.netns;
        netns_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (netns_fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    int pipe_fds[2] = {-1, -1};
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Close-on-exec everywhere: children started by other threads must not hold our pipe open.
    if (null_fd < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        if (netns_fd >= 0) close(netns_fd);
        if (null_fd >= 0) close(null_fd);
        return false;
    }
    const pid_t parent = getpid();
    // On Linux the death signal is tied to the thread that forks, so the thread calling start()
    // has to live as long as the child is needed.
    const pid_t pid = fork();
    if (pid == 0)
        become(argv.data(), netns_fd, spec.cwd.empty() ? nullptr : spec.cwd.c_str(), pipe_fds[1], null_fd, parent);
    // While the parent held a write end, read() could never report end of file.
    close(pipe_fds[1]);
    close(null_fd);
    if (netns_fd >= 0) close(netns_fd);
    if (pid < 0) {
        close(pipe_fds[0]);
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    pid_ = pid;
    out_fd_ = pipe_fds[0];
    // This affects the read end alone; the child's writes still block when the pipe is full.
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    return true;
}

void ChildProcess::take_bytes(const char* data, std::size_t n) {
    // Lines completed by one chunk share one time. From "ab\ncd", "ab" is stored and "cd" waits in
    // partial_ for its newline.
    const double t = seconds_since(origin_);
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] != '\n') {
            partial_ += data[i];
            continue;
        }
        lines_.push_back({t, partial_});
        partial_.clear();
    }
}

void ChildProcess::read_output() {
    if (out_fd_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out_fd_, buffer, sizeof buffer);
        if (n > 0) {
            take_bytes(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {  // every writer has gone
            // A last line without a newline would otherwise be lost.
            if (!partial_.empty()) lines_.push_back({seconds_since(origin_), partial_});
            partial_.clear();
            close(out_fd_);
            out_fd_ = -1;
        }
        return;
    }
}

bool ChildProcess::poll_exit() {
    if (pid_ <= 0 || exited_) return exited_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = true;
    // A child ended by SIGKILL gives -9, which keeps signals apart from exit codes 0 to 255.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
}

void ChildProcess::send_signal(int sig) const {
    if (running()) kill(pid_, sig);
}

void ChildProcess::kill_now() {
    if (!running()) return;
    kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
}

bool ChildProcess::has_line_containing(const std::string& text) const {
    for (const TimedLine& l : lines_)
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

void pump_output(const std::vector<ChildProcess*>& children, int ms) {
    std::vector<pollfd> fds;
    for (ChildProcess* c : children)
        if (c->output_fd() >= 0) fds.push_back({c->output_fd(), POLLIN, 0});
    // With no pipe open there is nothing to poll; sleeping keeps callers that loop until exit from
    // spinning.
    if (fds.empty()) {
        usleep(static_cast<useconds_t>(ms) * 1000);
    } else {
        poll(fds.data(), fds.size(), ms);
    }
    for (ChildProcess* c : children) {
        c->read_output();
        c->poll_exit();
    }
}

int run_command(const std::vector<std::string>& argv, double timeout_s, std::string& output) {
    ChildProcess child;
    const Clock::time_point origin = Clock::now();
    if (!child.start({argv, "", ""}, origin, output)) return -1;
    while (!child.exited() && seconds_since(origin) < timeout_s) pump_output({&child}, 20);
    child.kill_now();
    // Picks up output written between the last pump and the child's end.
    child.read_output();
    for (const TimedLine& l : child.lines()) output += l.text + "\n";
    return child.exit_code() < 0 ? -1 : child.exit_code();
}

std::string ip_tool() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

}  // namespace corvane::e2e
