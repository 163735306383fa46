// The time from exec until the window is mapped, for the program and for a bare Qt window with
// one Chinese label, measured in one run on a virtual display that the bench starts itself.
// The runs alternate between the two; each figure is the median of its runs. The program runs
// from a folder of its own with the built-in default settings, written by a first, untimed run.
// Prints figures; fails on nothing.
//
//   taly_bench_startup [runs, default 15] [other build of TALYgauge ...]
//
// Other builds (an older one, say) run in the same rounds, each from a folder of its own.
//
// The window counts as shown when the X server reports it mapped (MapNotify on the root window;
// the virtual display has no window manager, so the window is a child of the root).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Xvfb on a display it picks itself (-displayfd), ended with the bench.
class VirtualDisplay {
  public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        m_pid = fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1100x620x24", "-dpi", "96",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) return false;
        m_name = ":" + number;
        return true;
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& name() const { return m_name; }

  private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Watches the root window for windows being mapped.
class MapWatch {
  public:
    explicit MapWatch(const std::string& display) {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        m_ok = true;
    }
    ~MapWatch() { xcb_disconnect(m_c); }
    bool ok() const { return m_ok; }

    // Waits until a top-level window is mapped; the time it was seen, or a negative one.
    double waitForMap(double timeoutMs, xcb_window_t& window) {
        const double until = nowMs() + timeoutMs;
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY && !map->override_redirect;
                if (mapped) window = map->window;
                std::free(e);
                if (mapped) return nowMs();
            }
            if (xcb_connection_has_error(m_c)) return -1;
            const double left = until - nowMs();
            if (left <= 0) return -1;
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            poll(&p, 1, int(left) + 1);
        }
    }
    // Asks the window to close, as its close button does, so that the program ends as it does
    // for a user (its lock files go with it).
    void close(xcb_window_t window) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = atom("WM_PROTOCOLS");
        m.data.data32[0] = atom("WM_DELETE_WINDOW");
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(m_c);
    }
    // Drops what came in meanwhile (unmaps and destroys of the run before).
    void drain() {
        xcb_aux_sync();
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            std::free(e);
    }

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t* m_c = nullptr;
    bool m_ok = false;
};

// One start: exec of the program until its window is mapped, in milliseconds; negative when it
// did not show within the time allowed.
double timeStart(const std::string& exe, const std::string& display, MapWatch& watch) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
        env.push_back(v);
    }
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};

    watch.drain();
    const double t0 = nowMs();
    // The programs' own output (Qt's notes on the environment) would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    xcb_window_t window = 0;
    const double t1 = watch.waitForMap(20000, window);
    if (t1 >= 0) watch.close(window);
    // Closed, it ends by itself; a program that does not is stopped after a while.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return t1 < 0 ? -1 : t1 - t0;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return t1 < 0 ? -1 : t1 - t0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    MapWatch watch(display.name());
    if (!watch.ok()) {
        std::fprintf(stderr, "could not reach the display %s\n", display.name().c_str());
        return 1;
    }

    // Each program in a folder of its own, as it is installed: it writes there.
    std::vector<std::string> names{"bare window", "TALYgauge"}, exes{TALY_BARE_WINDOW};
    std::vector<QString> builds{QStringLiteral(TALY_PROGRAM)};
    for (int i = 2; i < argc; ++i) {
        builds.push_back(QFile::decodeName(argv[i]));
        names.push_back(argv[i]);
    }
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    for (const QString& build : builds) {
        folders.push_back(std::make_unique<QTemporaryDir>());
        const QString program = QDir(folders.back()->path()).filePath(QStringLiteral("TALYgauge"));
        if (!QFile::copy(build, program)) {
            std::fprintf(stderr, "could not copy %s\n", qPrintable(build));
            return 1;
        }
        exes.push_back(QFile::encodeName(program).toStdString());
    }

    // Untimed: the first start writes the settings, and every one fills the page and font caches.
    for (const std::string& exe : exes)
        if (timeStart(exe, display.name(), watch) < 0) {
            std::fprintf(stderr, "%s showed no window\n", exe.c_str());
            return 1;
        }

    const size_t n = exes.size();
    std::vector<std::vector<double>> times(n);
    std::printf("ms from exec until the window is mapped\nrun");
    for (size_t k = 0; k < n; ++k)
        std::printf("  [%zu] %s", k, names[k].c_str());
    std::printf("\n");
    for (int i = 0; i < runs; ++i) {
        // The order turns each round, so that none always follows the same one.
        std::vector<double> round(n);
        for (size_t j = 0; j < n; ++j) {
            const size_t k = (j + size_t(i)) % n;
            round[k] = timeStart(exes[k], display.name(), watch);
        }
        std::printf("%3d", i + 1);
        for (size_t k = 0; k < n; ++k) {
            std::printf(" %10.1f", round[k]);
            if (round[k] >= 0) times[k].push_back(round[k]);
        }
        std::printf("\n");
    }
    std::printf("median of %d interleaved runs:\n", runs);
    for (size_t k = 0; k < n; ++k) {
        if (times[k].empty()) {
            std::printf("  [%zu] %-14s did not show\n", k, names[k].c_str());
            continue;
        }
        const double m = median(times[k]);
        std::printf("  [%zu] %8.1f ms", k, m);
        if (k > 0 && !times[0].empty()) std::printf("  %.2fx the bare window", m / median(times[0]));
        std::printf("  %s\n", names[k].c_str());
    }
    return 0;
}
