// The program's side of bench/latency_bench: Instrument on a port served by the benchmark's
// instrument in another process. Prints "ready" once the port is open, then runs one exchange
// per line read ("0x11": calibration read, "0x06": record page 0) and answers each with
// "ok RETURNED_NS CPU_NS": CLOCK_MONOTONIC when the call returned the whole reply, and the CPU
// the thread spent on the exchange.
// Usage: exchange_client DEVICE

#include <time.h>

#include <cstdio>
#include <cstring>

#include "device/commands.h"
#include "device/instrument.h"
#include "device/serial_port.h"

namespace {

int64_t Ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: exchange_client DEVICE\n");
        return 2;
    }
    SerialPort serial;
    if (serial.Open(argv[1], 9600, SerialPort::kPurgeInput) != 1) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    Instrument meter;
    meter.SetPort(&serial);
    uint8_t data[command::kRecordPageSize + 16];
    int length = 0;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const bool page = std::strncmp(line, "0x06", 4) == 0;
        if (!page && std::strncmp(line, "0x11", 4) != 0) {
            std::printf("unknown exchange %s", line);
            std::fflush(stdout);
            continue;
        }
        const int64_t cpu0 = Ns(CLOCK_THREAD_CPUTIME_ID);
        const int result =
            page ? meter.ReadRecords(data, 0, &length) : meter.ReadCalibration(data, 'W');
        const int64_t returned = Ns(CLOCK_MONOTONIC);
        const int64_t cpu = Ns(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        if (result != 1)
            std::printf("failed %.4s\n", line);
        else
            std::printf("ok %lld %lld\n", static_cast<long long>(returned),
                        static_cast<long long>(cpu));
        std::fflush(stdout);
    }
    return 0;
}
