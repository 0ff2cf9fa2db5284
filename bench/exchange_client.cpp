// One side of the side-by-side latency figure (bench/latency_vs_pyserial.sh): Instrument on a
// port served by keltavo-sim in another process, timed here from the request to the whole reply.
// Usage: exchange_client DEVICE [exchanges per command, default 200]
// Prints one line per command: code, median ms, p99 ms, CPU % of the wall time.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "device/commands.h"
#include "device/instrument.h"
#include "device/serial_port.h"

namespace {

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

int64_t ThreadCpuNs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000000LL +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: exchange_client DEVICE [exchanges per command]\n");
        return 2;
    }
    const int n = argc > 2 ? std::atoi(argv[2]) : 200;
    SerialPort serial;
    if (serial.Open(argv[1], 9600, SerialPort::kPurgeInput) != 1) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    Instrument meter;
    meter.SetPort(&serial);
    uint8_t data[command::kRecordPageSize + 16];
    int length = 0;
    const struct {
        const char* code;
        std::function<int()> run;
    } cases[] = {
        {"0x11", [&] { return meter.ReadCalibration(data, 'W'); }},
        {"0x06", [&] { return meter.ReadRecords(data, 0, &length); }},
    };
    for (const auto& c : cases) {
        std::vector<double> ms;
        int64_t cpu = 0;
        double wall = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t cpu0 = ThreadCpuNs();
            const int64_t t0 = MonotonicNs();
            if (c.run() != 1) {
                std::fprintf(stderr, "%s failed\n", c.code);
                return 1;
            }
            const int64_t t1 = MonotonicNs();
            cpu += ThreadCpuNs() - cpu0;
            wall += static_cast<double>(t1 - t0);
            ms.push_back(static_cast<double>(t1 - t0) / 1e6);
        }
        std::printf("%s %.3f %.3f %.2f\n", c.code, Percentile(ms, 0.5), Percentile(ms, 0.99),
                    100.0 * cpu / wall);
    }
    return 0;
}
