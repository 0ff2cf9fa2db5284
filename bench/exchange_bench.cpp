// What an exchange costs beyond the wire and the instrument's 50 ms pause: the time from the
// simulator writing the last reply byte (paced at 9600 baud) to Instrument returning, and the CPU
// the waiting thread burns. The simulator starts each reply 60 ms after the request, as an
// instrument that takes its time would, so the reply ends after Instrument's pause and the figure
// is the wake-up alone.
//
// Then SerialPort::Read alone, on a bare pty, for a 93-byte reply delivered as different lines
// and adapters deliver it: paced at 9600 baud, in one burst, all there 1 ms after its first byte,
// and in bursts after stalls (a USB adapter's latency timer). The lateness is from the last
// write on the far end to Read returning. CPU is the reading thread's share of the read's wall
// time, from getrusage and (thr) from the thread's CPU clock, which is exact where the former
// counts in ticks.
//
// Usage: exchange_bench [exchanges per command, default 200]

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/instrument.h"
#include "device/serial_port.h"
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "sim/record_page.h"

namespace {

int64_t ThreadCpuNs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000000LL +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
}

int64_t ThreadClockNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

void SleepUntilNs(int64_t ns) {
    const timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// A piece of a reply: `bytes` written `afterUs` after the previous piece (or the start).
struct Piece {
    int bytes;
    int64_t afterUs;
};

std::vector<Piece> Paced(int count, int baud) {
    std::vector<Piece> pieces(count, Piece{1, 10000000LL / baud});
    pieces[0].afterUs = 0;
    return pieces;
}

struct Pattern {
    const char* name;
    std::vector<Piece> pieces;
};

// The far end of a bare pty writes each piece on time; Read on the near end takes the reply.
bool DeliveryPatterns(int n) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const std::string slavePath = ptsname(master);
    {
        // Raw before the port opens: an echoing line would send the reply back.
        const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        close(slave);
    }
    SerialPort port;
    if (port.Open(slavePath.c_str(), 9600, SerialPort::kPurgeInput) != 1) return false;

    constexpr int kReply = 93;
    const Pattern patterns[] = {
        {"paced at 9600 baud", Paced(kReply, 9600)},
        {"one burst", {{kReply, 0}}},
        {"first byte, the rest 1 ms later", {{1, 0}, {kReply - 1, 1000}}},
        {"bursts of 31 after 16 ms stalls", {{31, 0}, {31, 16000}, {31, 16000}}},
        {"first byte, 30 ms stall, 64-byte bursts", {{1, 0}, {64, 30000}, {kReply - 65, 2000}}},
    };
    std::printf("\nSerialPort::Read of a %d-byte reply on a bare pty, %d reads each\n", kReply, n);
    std::printf("%-42s %12s %12s %12s %10s %10s\n", "delivery", "late median", "late p99",
                "late max", "CPU %", "CPU % thr");
    std::vector<uint8_t> reply(kReply, 0x5A);
    for (const Pattern& pattern : patterns) {
        std::vector<double> late;
        int64_t cpu = 0;
        int64_t cpuClock = 0;
        double wall = 0;
        for (int i = 0; i < n; ++i) {
            std::atomic<int64_t> lastWriteNs{0};
            const int64_t begin = sim::MonotonicNs() + 2000000;  // the reader is waiting by then
            std::thread far([&] {
                int64_t at = begin;
                int sent = 0;
                for (const Piece& piece : pattern.pieces) {
                    at += piece.afterUs * 1000;
                    SleepUntilNs(at);
                    if (write(master, reply.data() + sent, piece.bytes) != piece.bytes) return;
                    sent += piece.bytes;
                }
                lastWriteNs = sim::MonotonicNs();
            });
            uint8_t buffer[kReply];
            uint32_t got = 0;
            const int64_t cpu0 = ThreadCpuNs();
            const int64_t clock0 = ThreadClockNs();
            const int64_t t0 = sim::MonotonicNs();
            const int result = port.Read(buffer, kReply, &got, 1000, 1000);
            const int64_t t1 = sim::MonotonicNs();
            cpu += ThreadCpuNs() - cpu0;
            cpuClock += ThreadClockNs() - clock0;
            far.join();
            if (result != 1) {
                std::fprintf(stderr, "%s: read failed\n", pattern.name);
                return false;
            }
            wall += static_cast<double>(t1 - t0);
            late.push_back(static_cast<double>(t1 - lastWriteNs) / 1e6);
        }
        std::printf("%-42s %12.3f %12.3f %12.3f %10.2f %10.2f\n", pattern.name,
                    Percentile(late, 0.5), Percentile(late, 0.99), Percentile(late, 1.0),
                    100.0 * cpu / wall, 100.0 * cpuClock / wall);
    }
    port.Close();
    close(master);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    sim::Instrument model;
    std::vector<sim::StoredRecord> records(5, sim::StoredRecord{'W', 1234, 1});
    sim::Bytes page;
    sim::BuildPage(u"京A12345", records, &page);
    model.SetPages({page});

    model.SetFault(sim::Fault(sim::FaultKind::kLate, 60).Sticky());
    sim::PtyLink link(model);
    sim::PtyLink::Options options;
    options.pace = true;
    if (!link.Start(options)) {
        std::fprintf(stderr, "simulator: %s\n", link.Error().c_str());
        return 1;
    }
    SerialPort serial;
    if (serial.Open(link.SlavePath().c_str(), 9600, SerialPort::kPurgeInput) < 0) {
        std::fprintf(stderr, "cannot open %s\n", link.SlavePath().c_str());
        return 1;
    }
    Instrument meter;
    meter.SetPort(&serial);

    struct Case {
        const char* name;
        std::function<int()> run;
    };
    uint8_t data[200];
    int length = 0;
    const Case cases[] = {
        {"measurement (0x04, 10-byte reply)",
         [&] {
             model.Measure('W', 300);
             return meter.ReadValue(data, 1);
         }},
        {"calibration read (0x11, 17-byte reply)",
         [&] { return meter.ReadCalibration(data, 'W'); }},
        {"record page (0x06, 93-byte reply)", [&] { return meter.ReadRecords(data, 0, &length); }},
    };
    std::printf("%d exchanges each, simulator paced at 9600 baud\n", n);
    std::printf("%-42s %12s %12s %12s %10s\n", "exchange", "median ms", "p99 ms", "wall ms",
                "CPU %");
    for (const Case& c : cases) {
        std::vector<double> overhead;
        double wall = 0;
        int64_t cpu = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t sent = link.RepliesSent();
            const int64_t cpu0 = ThreadCpuNs();
            const int64_t t0 = sim::MonotonicNs();
            if (c.run() != 1) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 1;
            }
            const int64_t t1 = sim::MonotonicNs();
            cpu += ThreadCpuNs() - cpu0;
            // The link notes the reply's end just after its last write; the reader can be faster.
            while (link.RepliesSent() == sent)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            wall += static_cast<double>(t1 - t0);
            overhead.push_back(static_cast<double>(t1 - link.LastReplyEndNs()) / 1e6);
        }
        std::printf("%-42s %12.3f %12.3f %12.1f %10.2f\n", c.name, Percentile(overhead, 0.5),
                    Percentile(overhead, 0.99), wall / n / 1e6, 100.0 * cpu / wall);
    }
    link.Stop();
    return DeliveryPatterns(n) ? 0 : 1;
}
