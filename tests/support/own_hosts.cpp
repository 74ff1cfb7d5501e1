// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/own_hosts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane::test {
namespace {

// Reads errno, so it has to run before another call can change it. The constant false lets callers
// write `return fail(...)` or `x == 0 || fail(...)`.
bool fail(std::string& why, const std::string& what) {
    why = what + ": " + std::strerror(errno);
    return false;
}

bool write_file(const char* path, const std::string& text) {
    // No O_CREAT, so the file must already exist. The text goes out in a single write, as the
    // /proc id maps require, and a short write counts as failure.
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool enter_namespace(std::string& why) {
    // Root can unshare the mount namespace directly. Another user first needs a user namespace,
    // which grants the capabilities to mount inside it.
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return fail(why, "unshare(CLONE_NEWNS)");
    } else {
        // Taken before unshare, because until the maps are written the new namespace reports the
        // overflow ids instead.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return fail(why, "no user namespace for a mount namespace");
        // An unprivileged process may write gid_map only after setgroups is denied. The maps are
        // identities of length 1: uid 1000 gives "1000 1000 1", so the process keeps its own ids.
        if (!write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return fail(why, "user namespace maps");
    }
    // Private, so nothing mounted here reaches the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail(why, "mount --make-rprivate /");
    return true;
}

// /etc covered by a copy of itself on a tmpfs: every entry but hosts bound
// (symbolic links copied), hosts a link to `hosts_path` (or absent).
bool cover_etc(const char* hosts_path, std::string& why) {
    char scratch[] = "/tmp/corvane-etc.XXXXXX";
    if (mkdtemp(scratch) == nullptr) return fail(why, "mkdtemp");
    const std::string root = scratch;
    // From here on failures only clear `ok`, so control still reaches the closedir, unmount and
    // rmdir below.
    bool ok = mount("corvane-etc", scratch, "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") == 0;
    if (!ok) fail(why, "tmpfs for the copy of /etc");
    DIR* etc = ok ? opendir("/etc") : nullptr;
    if (ok && etc == nullptr) ok = fail(why, "opendir /etc");
    for (dirent* e = etc ? readdir(etc) : nullptr; ok && e != nullptr; e = readdir(etc)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "hosts") continue;
        const std::string from = "/etc/" + name;
        const std::string to = root + "/" + name;
        struct stat st{};
        if (lstat(from.c_str(), &st) != 0) continue;
        // A bind mount would follow the link, so the link itself is recreated. A relative target
        // resolves correctly again once the copy sits at /etc.
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
            if (n < 0) continue;
            target[n] = '\0';
            ok = symlink(target, to.c_str()) == 0 || fail(why, "symlink " + to);
            continue;
        }
        // A bind needs an existing target of the same kind: a directory for a directory, an empty
        // file for anything else.
        const bool made = S_ISDIR(st.st_mode) ? mkdir(to.c_str(), 0755) == 0
                                              : [&] {
                                                    const int fd = open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                                                    if (fd >= 0) close(fd);
                                                    return fd >= 0;
                                                }();
        // An entry that cannot be bound (a socket, say) is left out: no test reads it.
        if (made && mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) continue;
    }
    if (etc != nullptr) closedir(etc);
    if (ok && hosts_path != nullptr) ok = symlink(hosts_path, (root + "/hosts").c_str()) == 0 || fail(why, "symlink hosts");
    // MS_REC carries along the binds made inside the scratch tree; without it the entries would
    // show up as empty files and directories.
    if (ok) ok = mount(scratch, "/etc", nullptr, MS_BIND | MS_REC, nullptr) == 0 || fail(why, "bind the copy over /etc");
    // The copy lives on at /etc; the scratch directory goes.
    umount2(scratch, MNT_DETACH);
    rmdir(scratch);
    return ok;
}

}  // namespace

// Changes the mount view of the calling process itself, with no way back, so run_with_own_hosts
// calls it in a forked child. A second call stacks on the first: after a null path has hidden
// /etc/hosts, a real path finds no file to bind over and goes through cover_etc.
bool use_own_hosts(const char* hosts_path, std::string& why) {
    std::string absolute;
    if (hosts_path != nullptr) {
        // Made absolute because cover_etc stores the path in a symlink, where a relative one would
        // be resolved from /etc.
        char* real = realpath(hosts_path, nullptr);
        if (real == nullptr) return fail(why, std::string("hosts file ") + hosts_path);
        absolute = real;
        std::free(real);
    }
    if (!enter_namespace(why)) return false;
    struct stat st{};
    if (hosts_path != nullptr && stat("/etc/hosts", &st) == 0 && S_ISREG(st.st_mode))
        return mount(absolute.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 ||
               fail(why, "bind " + absolute + " over /etc/hosts");
    return cover_etc(hosts_path != nullptr ? absolute.c_str() : nullptr, why);
}

// Returns the low 8 bits of body's result, -1 when the setup failed (`out` then holds the reason),
// or 126 when the child did not exit normally. Status 125 is reserved for a failed setup in the
// child.
int run_with_own_hosts(const std::string& hosts_text, bool without_etc_hosts, int (*body)(), std::string& out) {
    char file[] = "/tmp/corvane-hosts.XXXXXX";
    const int fd = mkstemp(file);
    if (fd < 0) {
        out = std::string("mkstemp: ") + std::strerror(errno);
        return -1;
    }
    const bool written = write(fd, hosts_text.data(), hosts_text.size()) == static_cast<ssize_t>(hosts_text.size());
    close(fd);
    int pipe_fds[2];
    if (!written || pipe2(pipe_fds, O_CLOEXEC) != 0) {
        unlink(file);
        out = "hosts file or pipe";
        return -1;
    }
    // Text still buffered at the fork would be copied into the child and end up in `out`.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        std::string why;
        // Hiding the machine's file first makes this machine one without /etc/hosts.
        if ((without_etc_hosts && !use_own_hosts(nullptr, why)) || !use_own_hosts(file, why)) {
            std::printf("%s", why.c_str());
            std::fflush(stdout);
            _exit(125);
        }
        const int status = body();
        std::fflush(stdout);
        // _exit skips the exit handlers inherited from the parent, and also the stdio flush, hence
        // the explicit fflush before it.
        _exit(status);
    }
    // While the parent holds a write end, the read loop would never see end of file.
    close(pipe_fds[1]);
    out.clear();
    char buf[4096];
    // Drained before waitpid: a child that fills the pipe would block in write and never exit.
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    unlink(file);
    if (!WIFEXITED(status)) return 126;
    return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

}  // namespace corvane::test
