// What an exchange costs beyond the wire and the instrument's 50 ms pause: the time from the
// simulator writing the last reply byte (paced at 9600 baud) to Instrument returning, and the CPU
// the waiting thread burns. The simulator starts each reply 60 ms after the request, as an
// instrument that takes its time would, so the reply ends after Instrument's pause and the figure
// is the wake-up alone. Usage: exchange_bench [exchanges per command, default 200]

#include <sys/resource.h>

#include <algorithm>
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

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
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
    return 0;
}
