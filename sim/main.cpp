// keltavo-sim: the retroreflectometer on a pseudo-terminal, for the demo, training and manual
// tests. See UsageText() for the options and the control lines.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/console.h"
#include "sim/demo.h"
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "sim/record_page.h"

namespace {

// The write end is used by OnSignal and the read end is polled by main, which turns a signal into
// an ordinary poll event. Both stay -1 until pipe2 has run, so the handlers must not be installed
// before it.
int signalPipe[2] = {-1, -1};

// Uses only write, which is async-signal-safe. errno is restored because the signal may land
// between a failed call and the code that checks its errno.
void OnSignal(int) {
    const char b = 1;
    const int saved = errno;
    if (write(signalPipe[1], &b, 1) < 0) {
        // Nothing to do from a handler; a pending byte already wakes the loop.
    }
    errno = saved;
}

int Usage(const char* error) {
    std::fprintf(stderr, "keltavo-sim: %s (see keltavo-sim --help)\n", error);
    return 2;
}

// The flush matters when stdout is a pipe: the answer would otherwise sit in the buffer while the
// other side waits for it.
void Answer(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Returns 2 for bad options or a refused records or auto setting, 1 when the signal pipe or the
// link cannot be set up, and 0 otherwise.
int main(int argc, char** argv) {
    sim::PtyLink::Options options;
    std::string records;
    std::string autoSeconds;
    bool demo = false;
    bool readStdin = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and advances i past it, so the loop does not read a value as an
        // option.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(sim::UsageText().c_str(), stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs("keltavo-sim " KELTAVO_VERSION "\n", stdout);
            return 0;
        } else if (arg == "--link") {
            if (!value(&options.linkPath) || options.linkPath.empty())
                return Usage("--link needs a path");
        } else if (arg == "--no-pace") {
            options.pace = false;
        } else if (arg == "--baud") {
            char* end = nullptr;
            if (!value(&v)) return Usage("--baud needs a number");
            const long baud = std::strtol(v.c_str(), &end, 10);
            // The range check also refuses an empty value, which strtol reads as 0, and an
            // overflowing one, which it clamps to a limit of long.
            if (*end != '\0' || baud < 50 || baud > 4000000)
                return Usage("--baud takes a whole number from 50 to 4000000");
            options.baud = static_cast<int>(baud);
        } else if (arg == "--records") {
            if (!value(&records)) return Usage("--records needs a file");
        } else if (arg == "--auto") {
            if (!value(&autoSeconds)) return Usage("--auto needs a number of seconds");
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--no-stdin") {
            readStdin = false;
        } else {
            return Usage(("unknown argument '" + arg + "'").c_str());
        }
    }

    // Destruction runs in reverse order, so the link joins its serving thread before the model
    // that thread uses goes away.
    sim::Instrument model;
    sim::PtyLink link(model);
    sim::Console console(model, &link);
    if (demo) {
        sim::LoadDemoRecords(model);
        console.SetAuto(std::chrono::seconds(3));
    }
    if (!records.empty()) {
        // Runs as a console command, and only an answer starting with "ok" counts as success.
        const std::string answer = console.Execute("records " + records);
        if (answer.rfind("ok", 0) != 0) return Usage(answer.substr(7).c_str());
    }
    if (!autoSeconds.empty()) {
        const std::string answer = console.Execute("auto " + autoSeconds);
        if (answer.rfind("ok", 0) != 0) return Usage(answer.substr(7).c_str());
    }

    // Non-blocking, so a full pipe makes the write in OnSignal fail instead of hanging the
    // handler.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("keltavo-sim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed stdout gives an error instead of killing the
    // process before link.Stop() can remove the symlink.
    std::signal(SIGPIPE, SIG_IGN);

    if (!link.Start(options)) {
        std::fprintf(stderr, "keltavo-sim: %s\n", link.Error().c_str());
        return 1;
    }
    Answer(link.SlavePath());

    std::string pending;
    bool stdinOpen = readStdin;
    for (;;) {
        int timeout = -1;
        if (const auto next = console.NextAuto()) {
            // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the due time. An
            // overdue time is clamped to 0 because a negative timeout waits forever.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*next - sim::Console::Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        // poll skips an entry whose descriptor is negative, which is how --no-stdin works.
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
        // A closed pipe may report POLLHUP without POLLIN; ignoring it would make poll return at
        // once again and again.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n > 0) pending.append(buf, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                // A last line without a newline is still executed at end of input.
                if (!pending.empty()) Answer(console.Execute(pending));
                break;
            }
            // One read may bring several lines or part of one: after "a\nb", a is executed and b
            // waits in pending for its newline.
            for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                Answer(console.Execute(line));
                if (console.QuitRequested()) break;
            }
            // The break above leaves only the line loop; this one ends the main loop.
            if (console.QuitRequested()) break;
        }
        console.RunDue();
    }
    link.Stop();
    return 0;
}
