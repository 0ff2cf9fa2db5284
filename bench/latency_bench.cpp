// Take-up after the last reply byte: the program's Instrument against a plain pyserial client and a
// bare C client (the fewest system calls the exchange can be made with: the floor under both), on
// the same instrument, interleaved exchange by exchange.
//
// This process is the instrument: it serves one pty per client from a thread of its own, answers
// each request 60 ms after it came (past Instrument's 50 ms pause, so the pause is not what is
// measured) in one of three deliveries, and notes CLOCK_MONOTONIC just after the write of each
// reply's last byte returns. The clients are processes of their own, each told on its standard
// input which exchange to run; each answers with the CLOCK_MONOTONIC moment its call returned the
// whole reply and the CPU its thread spent on the exchange. Take-up is the client's moment less
// the instrument's. Rounds rotate which client goes first.
//
// Deliveries, at 9600 baud: paced (a byte every 1.04 ms, absolute deadlines, as a UART gives
// them); one burst (an adapter that had it all); stall then burst (a third, 16 ms of nothing,
// the rest at once: an adapter's latency timer).
//
// Usage: latency_bench EXCHANGES OURS_CLIENT PYSERIAL_CLIENT BARE_CLIENT [SAMPLES_FILE]
//   each client is started as CLIENT DEVICE; see exchange_client.cpp for what it speaks.
//   SAMPLES_FILE gets every exchange: round, client, delivery, exchange, take-up ms, CPU us.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/instrument.h"
#include "sim/record_page.h"

extern char** environ;

namespace {

constexpr int kBaud = 9600;
constexpr int64_t kByteNs = 10 * 1000000000LL / kBaud;
constexpr int64_t kReplyAfterNs = 60 * 1000000LL;
constexpr int64_t kStallNs = 16 * 1000000LL;

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void SleepUntilNs(int64_t ns) {
    const timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

enum Delivery { kPaced, kBurst, kStallThenBurst };
const char* const kDeliveryNames[] = {"paced", "burst", "stall+burst"};

struct Link {
    int master = -1;
    std::string slave;
    sim::Instrument model;
    // Guarded by Far::mutex_.
    uint64_t sent = 0;
    int64_t lastEndNs = 0;
};

// The instrument's side of every client's pty.
class Far {
  public:
    Far() = default;
    ~Far() { Stop(); }

    bool Add(Link* link) {
        link->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (link->master < 0 || grantpt(link->master) != 0 || unlockpt(link->master) != 0)
            return false;
        link->slave = ptsname(link->master);
        // Raw before the client opens it: an echoing line would send the reply back.
        const int slave = open(link->slave.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        close(slave);
        links_.push_back(link);
        return true;
    }

    void Start() {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { Serve(); });
    }

    void Stop() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
        close(wake_);
    }

    void SetDelivery(Delivery d) { delivery_ = d; }

    uint64_t Sent(const Link& link) {
        std::lock_guard lock(mutex_);
        return link.sent;
    }

    // The end of the reply after the `before`-th; the client may be back before it is noted.
    int64_t EndAfter(const Link& link, uint64_t before) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return link.sent > before || stopping_; });
        return link.lastEndNs;
    }

  private:
    void Serve() {
        // The line's own pacing, not the scheduler's slack, sets when each byte is written.
        prctl(PR_SET_TIMERSLACK, 1UL);
        uint8_t buf[512];
        while (!stopping_) {
            std::vector<pollfd> fds;
            for (Link* l : links_) fds.push_back({l->master, POLLIN, 0});
            fds.push_back({wake_, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (stopping_) return;
            for (size_t i = 0; i < links_.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                const int64_t heard = MonotonicNs();
                const ssize_t n = read(links_[i]->master, buf, sizeof buf);
                if (n <= 0) continue;
                for (const sim::Reply& reply : links_[i]->model.Feed(buf, static_cast<size_t>(n)))
                    Send(links_[i], reply.bytes, heard + kReplyAfterNs);
            }
        }
    }

    void WriteAll(int fd, const uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t w = write(fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    void Send(Link* link, const sim::Bytes& bytes, int64_t atNs) {
        if (bytes.empty()) return;
        SleepUntilNs(atNs);
        const size_t size = bytes.size();
        switch (delivery_.load()) {
            case kPaced:
                for (size_t i = 0; i < size; ++i) {
                    SleepUntilNs(atNs + static_cast<int64_t>(i + 1) * kByteNs);
                    WriteAll(link->master, &bytes[i], 1);
                }
                break;
            case kBurst:
                WriteAll(link->master, bytes.data(), size);
                break;
            case kStallThenBurst:
                WriteAll(link->master, bytes.data(), size / 3);
                SleepUntilNs(MonotonicNs() + kStallNs);
                WriteAll(link->master, bytes.data() + size / 3, size - size / 3);
                break;
        }
        const int64_t end = MonotonicNs();
        {
            std::lock_guard lock(mutex_);
            link->lastEndNs = end;
            ++link->sent;
        }
        done_.notify_all();
    }

    std::vector<Link*> links_;
    std::thread thread_;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<Delivery> delivery_{kPaced};
    std::mutex mutex_;
    std::condition_variable done_;
};

// A client process on pipes: one command line in, one result line out.
class Client {
  public:
    bool Start(const std::string& program, const std::string& device) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                                   const_cast<char*>(device.c_str()), nullptr};
        const int r = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (r != 0) return false;
        to_ = in[1];
        from_ = fdopen(out[0], "r");
        std::string line;
        return ReadLine(&line) && line == "ready";
    }

    ~Client() {
        if (to_ >= 0) close(to_);
        if (from_ != nullptr) fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    // Runs one exchange: when the call returned and the thread's CPU for it, in ns.
    bool Exchange(const char* code, int64_t* returnedNs, int64_t* cpuNs) {
        const std::string line = std::string(code) + "\n";
        if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
        std::string answer;
        if (!ReadLine(&answer)) return false;
        long long t = 0;
        long long c = 0;
        if (std::sscanf(answer.c_str(), "ok %lld %lld", &t, &c) != 2) {
            std::fprintf(stderr, "client: %s\n", answer.c_str());
            return false;
        }
        *returnedNs = t;
        *cpuNs = c;
        return true;
    }

  private:
    bool ReadLine(std::string* line) {
        char buf[256];
        if (from_ == nullptr || std::fgets(buf, sizeof buf, from_) == nullptr) return false;
        *line = buf;
        while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
        return true;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

struct Samples {
    std::vector<double> takeUpMs;
    double cpuUs = 0;
};

std::string LoadAverage() {
    char buf[128] = {};
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return "?";
    if (std::fgets(buf, sizeof buf, f) == nullptr) buf[0] = '\0';
    std::fclose(f);
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: latency_bench EXCHANGES OURS_CLIENT PYSERIAL_CLIENT BARE_CLIENT "
                     "[SAMPLES_FILE]\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    if (n < 1) return 2;

    constexpr int kClients = 3;
    Link links[kClients];
    std::vector<sim::StoredRecord> records(5, sim::StoredRecord{'W', 1234, 1});
    sim::Bytes page;
    sim::BuildPage(u"京A12345", records, &page);
    Far far;
    for (Link& l : links) {
        l.model.SetPages({page});
        if (!far.Add(&l)) {
            std::perror("pty");
            return 1;
        }
    }
    FILE* raw = argc == 6 ? std::fopen(argv[5], "w") : nullptr;
    if (argc == 6 && raw == nullptr) {
        std::perror(argv[5]);
        return 1;
    }
    far.Start();
    auto clients = std::make_unique<Client[]>(kClients);
    const char* const names[] = {"keltavo", "pyserial", "bare"};
    for (int c = 0; c < kClients; ++c) {
        if (!clients[c].Start(argv[2 + c], links[c].slave)) {
            std::fprintf(stderr, "%s client did not start\n", names[c]);
            return 1;
        }
    }

    struct Command {
        const char* code;
        const char* name;
    };
    const Command commands[] = {{"0x11", "0x11, 17 bytes"}, {"0x06", "0x06, 93 bytes"}};
    constexpr int kDeliveries = 3;
    constexpr int kCommands = 2;
    Samples samples[kDeliveries][kCommands][kClients];

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("%d exchanges per client and row, interleaved; %d CPUs; load average before: %s\n",
                n, CPU_COUNT(&cpus), LoadAverage().c_str());

    auto run = [&](int round, int d, int k, int c, bool keep) {
        far.SetDelivery(static_cast<Delivery>(d));
        const uint64_t before = far.Sent(links[c]);
        int64_t returned = 0;
        int64_t cpu = 0;
        if (!clients[c].Exchange(commands[k].code, &returned, &cpu)) {
            std::fprintf(stderr, "%s: %s %s failed\n", names[c], kDeliveryNames[d],
                         commands[k].code);
            return false;
        }
        const int64_t end = far.EndAfter(links[c], before);
        const double takeUpMs = static_cast<double>(returned - end) / 1e6;
        if (keep) {
            samples[d][k][c].takeUpMs.push_back(takeUpMs);
            samples[d][k][c].cpuUs += static_cast<double>(cpu) / 1e3;
            if (raw != nullptr)
                std::fprintf(raw, "%d %s %s %s %.4f %.1f\n", round, names[c], kDeliveryNames[d],
                             commands[k].code, takeUpMs, static_cast<double>(cpu) / 1e3);
        }
        return true;
    };
    // A few of each first: the pages, the interpreter and the caches warm.
    for (int d = 0; d < kDeliveries; ++d)
        for (int k = 0; k < kCommands; ++k)
            for (int c = 0; c < kClients; ++c)
                if (!run(-1, d, k, c, false)) return 1;
    for (int i = 0; i < n; ++i)
        for (int d = 0; d < kDeliveries; ++d)
            for (int k = 0; k < kCommands; ++k)
                for (int j = 0; j < kClients; ++j)
                    if (!run(i, d, k, (i + j) % kClients, true)) return 1;

    std::printf("load average after: %s\n\n", LoadAverage().c_str());
    std::printf(
        "take-up after the last byte, ms; CPU per exchange, us; ratios ours : pyserial, "
        "and bare's CPU : pyserial's (the least any client could reach)\n");
    std::printf(
        "%-12s %-15s | %7s %7s %7s %6s | %7s %7s %7s %6s | %7s %7s %6s | %5s %5s %5s %5s "
        "| %5s\n",
        "delivery", "reply", "median", "p90", "p99", "CPU", "py med", "py p90", "py p99", "py CPU",
        "bare md", "bare 99", "b CPU", "med", "p90", "p99", "CPU", "b CPU");
    for (int d = 0; d < kDeliveries; ++d) {
        for (int k = 0; k < kCommands; ++k) {
            double v[kClients][4];
            for (int c = 0; c < kClients; ++c) {
                const Samples& s = samples[d][k][c];
                v[c][0] = Percentile(s.takeUpMs, 0.5);
                v[c][1] = Percentile(s.takeUpMs, 0.9);
                v[c][2] = Percentile(s.takeUpMs, 0.99);
                v[c][3] = s.cpuUs / static_cast<double>(s.takeUpMs.size());
            }
            std::printf(
                "%-12s %-15s | %7.3f %7.3f %7.3f %6.0f | %7.3f %7.3f %7.3f %6.0f | %7.3f "
                "%7.3f %6.0f | %5.2f %5.2f %5.2f %5.2f | %5.2f\n",
                kDeliveryNames[d], commands[k].name, v[0][0], v[0][1], v[0][2], v[0][3], v[1][0],
                v[1][1], v[1][2], v[1][3], v[2][0], v[2][2], v[2][3], v[0][0] / v[1][0],
                v[0][1] / v[1][1], v[0][2] / v[1][2], v[0][3] / v[1][3], v[2][3] / v[1][3]);
        }
    }
    if (raw != nullptr) std::fclose(raw);
    clients.reset();  // end of input: the clients close their ports and exit
    far.Stop();
    return 0;
}
