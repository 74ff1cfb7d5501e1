// SPDX-License-Identifier: GPL-2.0-or-later
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/terminal.hpp"
#include "daemon/corvane.hpp"
#include "daemon/startup.hpp"
#include "support/journal_log.hpp"
#include "support/temp_file.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

// Runs the daemon's start sequence inside the test process and checks what it prints, returns and
// leaves behind. The start tests take the options from ephemeral(), swap in a port, worker bodies
// or a thread creator to force one outcome, write the configuration to a temporary file and
// capture stdout around start_daemon. The replaced thread functions take no test context, so they
// report through the globals asked, threads_asked and hold_fd, which a test must set before it
// starts the daemon. The log form is also process-wide, so the report test puts it back after each
// start.
std::vector<std::string> bar_drawings() {
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer itself. text and size are final once fclose has flushed it,
    // and the buffer then belongs to the caller, hence the copy into a string before free.
    std::FILE* out = open_memstream(&text, &size);
    const int count = draw_progress_bar(out, 0);
    std::fclose(out);
    std::vector<std::string> drawings;
    std::string all(text, size);
    std::free(text);
    size_t pos = 0;
    while (pos < all.size()) {
        // A carriage return closes a drawing and is not stored: "a\rb\r" gives "a" and "b", and
        // the loop ends when pos reaches the size.
        const size_t end = all.find('\r', pos);
        drawings.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    EXPECT_EQ(static_cast<size_t>(count), drawings.size());
    return drawings;
}

TEST(ProgressBar, DrawsHundredAndOneTimesEndingAt99) {
    const auto d = bar_drawings();
    // Must be an ASSERT, since the checks below index up to d[100].
    ASSERT_EQ(d.size(), 101u);
    // The bar is 70 columns wide between the brackets: the arrow head plus 69 blanks here, 69
    // equals signs plus the head in the last drawing.
    const std::string first = "[>" + std::string(69, ' ') + "] 0 %";
    EXPECT_EQ(d[0], first);
    EXPECT_EQ(d[1].substr(d[1].size() - 4), " 0 %");  // 0.01 * 100 truncates to 0
    EXPECT_EQ(d[100], "[" + std::string(69, '=') + ">] 99 %");
    for (const auto& drawing : d) EXPECT_EQ(drawing.find("100 %"), std::string::npos);
}

TEST(MemTotal, AgreesWithProcMeminfo) {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    ASSERT_NE(f, nullptr);
    long kib = 0;
    // The scan does not skip lines, so it matches because MemTotal opens /proc/meminfo. A result
    // of 1 means the number was read as well as the literal text.
    ASSERT_EQ(std::fscanf(f, "MemTotal: %ld kB", &kib), 1);
    std::fclose(f);
    EXPECT_EQ(get_mem_total(), kib / 1024);  // both count whole MiB of the same total
}

// Takes the options by value, so the caller's copy keeps its own path. The temporary file stays in
// scope until the start has read it.
std::string run_start(const std::string& cfg_text, StartupOptions options) {
    test::TempFile cfg(cfg_text);
    options.config_path = cfg.path();
    options.bar_wait_us = 0;
    testing::internal::CaptureStdout();
    start_daemon(options);
    return testing::internal::GetCapturedStdout();
}

// Ends with a newline so that a test can append a StatusPort line. MyBridgeID 2620099 is
// 0x0027fac3, which the report shows as the bytes 00:27:fa:c3.
const std::string kCfg =
    "RptrCall=DB0ABC\nRptrID=2620001\nRptrIP=127.0.0.1\nRptrPort=50000\nMasterIP=127.0.0.1\n"
    "RptrQRGtx=439100000\nRptrQRGrx=431500000\nMyBridgeID=2620099\nNetworkKey=1\n";

// Ephemeral ports and no worker thread: the steps before them, on their own.
StartupOptions ephemeral() {
    StartupOptions o;
    // Binding port 0 lets the kernel pick a free one, so the tests do not collide with ports
    // already in use on the machine.
    o.ports = LocalPorts{0, 0, 0, 0};
    o.motorola_port = 0;
    o.workers = {};
    return o;
}

TEST(Startup, UnreadableConfigEndsAfterItsMessage) {
    StartupOptions o = ephemeral();
    o.config_path = "/nonexistent/corvane.cfg";
    testing::internal::CaptureStdout();
    EXPECT_EQ(start_daemon(o), StartResult::no_config);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match just at the start, which makes this a prefix test.
    ASSERT_EQ(out.rfind("Date: ", 0), 0u);
    // The date line changes from run to run and is cut off. The rest is compared whole, so any
    // output after the error message would fail the test.
    EXPECT_EQ(out.substr(out.find('\n') + 1),
              "Initialize Golay-23-12 table\nRead Configfile corvane.cfg\nCan not read Configfile corvane.cfg\n");
}

// Where the report goes decides its form: a terminal gets the colours and the
// progress bar, a journal or a pipe the same lines as plain text.
struct ReportForm {
    bool terminal;
    // Fragments, not whole lines: other output may stand between them, but they must follow one
    // another in this order.
    std::vector<std::string> in_order;
};

TEST(Startup, ValidConfigPrintsTheReportInOrder) {
    const std::vector<ReportForm> forms = {
        {true,
         {"Initialize Golay-23-12 table\n", "Read Configfile corvane.cfg\n", "MyBridgeID=[2620099] {00:27:fa:c3}\n",
          "\n\nCorvane 0.95 initialized...entering processing id \n",
          "\033[4;32mTIMER SET Please Wait\033[0m, \033[1;36m8sek\n",
          "] 99 %\r\n\033[0m\033[1;32m[ OK ]\033[0m Initializing...\n", "\033[1m[INFO]\033[0m CPU name: ",
          "\033[1m[INFO]\033[0m CPU speed: ", "Vorhandener Arbeitsspeicher: ", "MB\n\n\033[0m"}},
        {false,
         {"Initialize Golay-23-12 table\n", "Read Configfile corvane.cfg\n", "MyBridgeID=[2620099] {00:27:fa:c3}\n",
          "\n\nCorvane 0.95 initialized...entering processing id \n", "TIMER SET Please Wait, 8sek\n[ OK ] Initializing...\n",
          "[INFO] CPU name: ", "[INFO] CPU speed: ", "Vorhandener Arbeitsspeicher: "}},
    };
    for (const ReportForm& form : forms) {
        SCOPED_TRACE(form.terminal ? "terminal" : "plain");
        set_log_terminal(form.terminal);
        const std::string out = run_start(kCfg, ephemeral());
        // Restored before the checks, because a failing ASSERT returns at once and would leave the
        // plain form set for later tests.
        set_log_terminal(true);
        size_t pos = 0;
        for (const auto& piece : form.in_order) {
            // Searching from the end of the previous match enforces the order: a piece that occurs
            // just before that point counts as missing.
            const size_t at = out.find(piece, pos);
            ASSERT_NE(at, std::string::npos) << "missing or out of order: " << piece << "\nin:\n" << out;
            pos = at + piece.size();
        }
        if (!form.terminal) {
            EXPECT_EQ(out.find_first_of("\033\r"), std::string::npos) << "no escape, no bar in plain text";
            EXPECT_EQ(out.substr(out.size() - 2), "\n\n") << "the memory line ends the report";
        }
        EXPECT_STREQ(RptrFw, "Qorm MM 0.95");
    }
}

// Records the bodies it is asked to start and refuses the second one.
std::vector<ThreadBody> asked;
int refuse_second(pthread_t* thread, const pthread_attr_t* attr, ThreadBody body, void* arg) {
    // Recorded before the refusal, so the refused body is in the list too. That is why the test
    // expects two entries although one thread was created.
    asked.push_back(body);
    // Like pthread_create, the error number is the return value and errno is not used.
    if (asked.size() == 2) return EAGAIN;
    return pthread_create(thread, attr, body, arg);
}
// Two functions that do the same, so that a test can tell by address which worker slot was asked
// for.
void* quits(void*) { return nullptr; }
void* quits_too(void*) { return nullptr; }

TEST(Startup, AThreadThatCannotStartIsNamedAndStopsTheStart) {
    StartupOptions o = ephemeral();
    o.create_thread = refuse_second;
    // The odd body sits in the second slot, the one whose thread the expected message calls
    // repeater_rdac.
    o.workers = {quits, quits_too, quits, quits};
    test::TempFile cfg(kCfg);
    o.config_path = cfg.path();
    o.bar_wait_us = 0;
    asked.clear();
    testing::internal::CaptureStdout();
    const StartResult result = start_daemon(o);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, StartResult::thread_failed);
    EXPECT_NE(out.find("Can not start thread repeater_rdac: " + std::string(std::strerror(EAGAIN)) + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(asked, (std::vector<ThreadBody>{quits, quits_too})) << "nothing started after the failure";
}

// Bodies that wait until the test closes the pipe's end, then end.
int hold_fd = -1;
void* holds(void*) {
    char c;
    // Blocks while the pipe is empty and its write end is open. Closing that end makes read return
    // 0 in all the waiting threads at once, which a written byte could not do, as one reader would
    // consume it.
    while (read(hold_fd, &c, 1) > 0) {
    }
    return nullptr;
}

// The names of this process's threads other than those in `before`.
std::multiset<std::string> thread_names(const std::set<std::string>& before, std::set<std::string>* tids = nullptr) {
    // A multiset, because threads may share a name and a duplicate must show up in the comparison.
    std::multiset<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return names;
    while (const dirent* e = readdir(dir)) {
        const std::string tid = e->d_name;
        // Skips the "." and ".." entries as well as the threads already known.
        if (tid[0] == '.' || before.count(tid) != 0) continue;
        if (tids != nullptr) tids->insert(tid);
        // A thread that ends between the listing and this open leaves the name empty, and the
        // empty string is still inserted.
        std::ifstream comm("/proc/self/task/" + tid + "/comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    closedir(dir);
    return names;
}

// A free TCP port of the loopback, for the status server.
uint16_t free_tcp_port() {
    // Binds to port 0, reads back the port the kernel chose and releases it for the daemon to
    // bind.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

int threads_asked = 0;
int count_threads(pthread_t* thread, const pthread_attr_t* attr, ThreadBody body, void* arg) {
    ++threads_asked;
    return pthread_create(thread, attr, body, arg);
}

// Any port the daemon cannot have (another instance holds it, say) ends the
// start: the opener's lines, one at err naming the port and why, no socket
// left open and no thread started, so the daemon ends with status 1 instead
// of running on without a link.
TEST(Startup, ATakenPortEndsTheStartWithNothingOpen) {
    const std::string in_use = std::strerror(EADDRINUSE);
    enum class Taken { service, audio, rdac, motorola, status };
    struct Case {
        Taken taken;
        std::string lines;  // {port} stands for the taken port
    };
    // 98 is the Linux value of EADDRINUSE, the same error whose text in_use holds.
    const std::string bind_line = "<3>Failed to bind server socket on IP 0.0.0.0, port {port}, errno=98\n";
    const Case cases[] = {
        {Taken::service, bind_line + "<3>* Local_Repeater_srv_open() failed\n<3>Can not open UDP port {port}: " + in_use},
        {Taken::audio, bind_line + "<3>Local_Repeater_audio_srv_open() failed\n<3>Can not open UDP port {port}: " + in_use},
        {Taken::rdac, bind_line + "<3>Local_Repeater_rdac_srv_open() failed\n<3>Can not open UDP port {port}: " + in_use},
        {Taken::motorola, bind_line + "<3>Corvane_srv_open failed\n<3>Can not open UDP port {port} (RptrPort): " + in_use},
        {Taken::status, "Can not start the status server on 127.0.0.1:{port}: " + in_use +
                            "\n<3>Can not open TCP port {port} (StatusPort): " + in_use},
    };
    for (const Case& c : cases) {
        // Bound to the wildcard address, like the daemon's own UDP sockets in the expected
        // message. Both this and the TCP socket are held in all cases, and the case decides whose
        // port is handed to the daemon.
        test::UdpSocket udp(0, "0.0.0.0");
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(tcp, 1), 0);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
        const uint16_t port = c.taken == Taken::status ? ntohs(a.sin_port) : udp.port();
        StartupOptions o = ephemeral();
        o.workers = {quits, quits, quits, quits};
        o.create_thread = count_threads;
        if (c.taken == Taken::service) o.ports.service = port;
        if (c.taken == Taken::audio) o.ports.audio = port;
        if (c.taken == Taken::rdac) o.ports.rdac = port;
        if (c.taken == Taken::motorola) o.motorola_port = port;
        // The status port reaches the daemon through the configuration text, while the four UDP
        // ports are set in the options.
        const std::string cfg = kCfg + (c.taken == Taken::status ? "StatusPort=" + std::to_string(port) + "\n" : "");
        std::string want = c.lines + "\n";
        // Replaces the placeholder until none is left, as it occurs twice in a case; 6 is the
        // length of "{port}".
        for (size_t at; (at = want.find("{port}")) != std::string::npos;) want.replace(at, 6, std::to_string(port));
        SCOPED_TRACE(want);
        threads_asked = 0;
        test::TempFile file(cfg);
        o.config_path = file.path();
        o.bar_wait_us = 0;
        StartResult result;
        std::string out;
        {
            // The inner block ends the journal form before the results are checked.
            const test::JournalLog journal;
            testing::internal::CaptureStdout();
            result = start_daemon(o);
            out = testing::internal::GetCapturedStdout();
        }
        close(tcp);
        EXPECT_EQ(result, StartResult::open_failed);
        EXPECT_NE(out.find(want), std::string::npos) << out;
        // The banner is printed after the four UDP sockets and before the status server, so it
        // must be absent in the UDP cases and present in the status case. The earlier "Initialize
        // Golay" line does not match this lower-case word.
        EXPECT_EQ(out.find("initialized") == std::string::npos, c.taken != Taken::status) << "the banner after every socket";
        EXPECT_EQ(threads_asked, 0);
        // In the status case these four had been opened before the failure, so -1 shows that they
        // were closed again.
        for (int fd : {sockets.Local_Repeater_srv_sock, sockets.Local_Repeater_audio_srv_sock,
                       sockets.Local_Repeater_rdac_srv_sock, sockets.Corvane_sock})
            EXPECT_EQ(fd, -1);
    }
}

// ps -L, top -H and a debugger tell the threads apart by their names; the
// main thread keeps the process's.
TEST(Startup, EveryThreadCarriesItsName) {
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    hold_fd = hold[0];
    std::set<std::string> before;
    // Called for the ids it collects, and the names are dropped. Threads that exist before the
    // start are thereby left out of the later listing.
    thread_names({}, &before);
    StartupOptions o = ephemeral();
    o.workers = {holds, holds, holds, holds};
    const std::string status = "StatusPort=" + std::to_string(free_tcp_port()) + "\n";
    test::TempFile cfg(kCfg + status);
    o.config_path = cfg.path();
    o.bar_wait_us = 0;
    testing::internal::CaptureStdout();
    const StartResult result = start_daemon(o);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, StartResult::running) << out;
    // Read while the workers are still blocked in holds; closing the write end first would let
    // them end and vanish from the list.
    std::multiset<std::string> names = thread_names(before);
    close(hold[1]);
    // The library's polling thread keeps the name it gives itself where it is
    // built with thread names, else it has the one it inherits.
    EXPECT_EQ(names.erase("MHD-single") + names.erase("cv-status"), 1u);
    // The erase calls above removed the status thread, so this compares all that remains: five
    // names, although workers has four entries.
    EXPECT_EQ(names, (std::multiset<std::string>{"cv-repeater", "cv-rdac", "cv-listener", "cv-network", "cv-reaper"}));
    // On Linux the main thread's id equals the process id.
    std::ifstream main_comm("/proc/self/task/" + std::to_string(getpid()) + "/comm");
    std::string main_name;
    std::getline(main_comm, main_name);
    EXPECT_NE(main_name, STATUS_THREAD_NAME) << "the main thread has its own name back";
    // Linux limits a thread name to 16 bytes including the terminating zero, and setting a longer
    // one fails.
    for (const char* name : WORKER_THREAD_NAMES) EXPECT_LE(std::strlen(name), 15u);
    close(hold[0]);
}

}  // namespace
}  // namespace corvane
