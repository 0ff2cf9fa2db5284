// Start-up to a mapped window, told by the X server rather than found by polling: this process
// listens for MapNotify on the root window, starts each program in turn, and takes the moment
// the first window carrying the program's _NET_WM_PID is mapped. Resident memory is read 2 s
// after that, then the program is ended. The programs take turns, run by run, so that the
// machine's mood is shared out evenly.
//
// Usage: map_listener RUNS NAME PROGRAM [ARGS...] [-- NAME PROGRAM [ARGS...]]...
// Prints one line per program: name, median, min and max ms to the map, median resident MB.
// Needs DISPLAY, with no window manager (the windows are the root's own children). The
// programs' own output goes nowhere.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> mapMs;
    std::vector<double> residentMb;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
}

// The window's _NET_WM_PID, or -1.
long WindowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (r != nullptr && xcb_get_property_value_length(r) >= 4)
        pid = *static_cast<uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return pid;
}

double ResidentMb(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmRSS: %lf", &kb) == 1) break;
    std::fclose(f);
    return kb / 1024;
}

// Waits until a window of `pid` is mapped: the moment the event came, or -1 after 20 s or when
// the program ends first.
int64_t WaitForMap(xcb_connection_t* c, pid_t pid, xcb_atom_t pidAtom) {
    const int64_t giveUp = MonotonicNs() + 20000000000LL;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const int64_t at = MonotonicNs();
            const bool mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
            const xcb_window_t w = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window
                                          : xcb_window_t{XCB_WINDOW_NONE};
            std::free(e);
            if (mapped && WindowPid(c, w, pidAtom) == pid) return at;
        }
        if (xcb_connection_has_error(c)) return -1;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        const int64_t left = giveUp - MonotonicNs();
        if (left <= 0) return -1;
        poll(&p, 1, static_cast<int>(std::min<int64_t>(left / 1000000 + 1, 100)));
    }
}

void Drain(xcb_connection_t* c) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[(v.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: map_listener RUNS NAME PROGRAM [ARGS...] [-- NAME ...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Program> programs(1);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            programs.emplace_back();
            continue;
        }
        if (programs.back().name.empty())
            programs.back().name = argv[i];
        else
            programs.back().argv.push_back(argv[i]);
    }
    for (const Program& p : programs)
        if (p.argv.empty()) return 2;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "map_listener: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");

    signal(SIGCHLD, SIG_DFL);
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < programs.size(); ++k) {
            // Turn by turn, the first one first in every other round.
            Program& p = programs[(k + run) % programs.size()];
            std::vector<char*> args;
            for (std::string& a : p.argv) args.push_back(a.data());
            args.push_back(nullptr);
            Drain(c);
            const int64_t t0 = MonotonicNs();
            pid_t pid = -1;
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
            const int spawned = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
            posix_spawn_file_actions_destroy(&quiet);
            if (spawned != 0) {
                std::perror(args[0]);
                return 1;
            }
            const int64_t mapped = WaitForMap(c, pid, pidAtom);
            if (mapped < 0) {
                std::fprintf(stderr, "map_listener: %s mapped no window\n", p.name.c_str());
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return 1;
            }
            p.mapMs.push_back(static_cast<double>(mapped - t0) / 1e6);
            const timespec settle{2, 0};
            nanosleep(&settle, nullptr);
            p.residentMb.push_back(ResidentMb(pid));
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            const timespec gap{0, 200000000};
            nanosleep(&gap, nullptr);
        }
    }
    std::printf("%-32s %10s %10s %10s %12s\n", "program", "median ms", "min ms", "max ms",
                "resident MB");
    for (const Program& p : programs) {
        std::printf("%-32s %10.1f %10.1f %10.1f %12.1f\n", p.name.c_str(), Median(p.mapMs),
                    *std::min_element(p.mapMs.begin(), p.mapMs.end()),
                    *std::max_element(p.mapMs.begin(), p.mapMs.end()), Median(p.residentMb));
    }
    xcb_disconnect(c);
    return 0;
}
