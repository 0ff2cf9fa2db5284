// The floor under bench/latency_bench's clients: the same exchanges as exchange_client with the
// fewest system calls they can be made with (discard input, write, pause 50 ms, then poll and
// read until the reply's length is in; no limits, no interrupt, no checks). What it costs is
// what any client pays the kernel for the exchange; a client can only add to it.
// Speaks what exchange_client speaks. Usage: bare_exchange DEVICE

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int64_t Ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Exchange {
    uint8_t request[6];
    int replySize;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_exchange DEVICE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || tcgetattr(fd, &tio) != 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIFLUSH);
    // Calibration of white (17-byte reply); record page 0 (93 bytes with five records).
    const Exchange calibration{{0xCC, 0x02, 0x02, 0x11, 'W', 0x38}, 17};
    const Exchange page{{0xCC, 0x02, 0x02, 0x06, 0x00, 0xD6}, 93};
    uint8_t reply[128];
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const bool isPage = std::strncmp(line, "0x06", 4) == 0;
        if (!isPage && std::strncmp(line, "0x11", 4) != 0) {
            std::printf("unknown exchange %s", line);
            std::fflush(stdout);
            continue;
        }
        const Exchange& e = isPage ? page : calibration;
        const int64_t cpu0 = Ns(CLOCK_THREAD_CPUTIME_ID);
        tcflush(fd, TCIFLUSH);
        bool ok = write(fd, e.request, sizeof e.request) == static_cast<ssize_t>(sizeof e.request);
        const timespec pause{0, 50 * 1000000L};
        nanosleep(&pause, nullptr);
        int got = 0;
        while (ok && got < e.replySize) {
            pollfd p{fd, POLLIN, 0};
            ok = poll(&p, 1, 2000) == 1;
            const ssize_t r = ok ? read(fd, reply + got, e.replySize - got) : -1;
            ok = r > 0;
            if (ok) got += static_cast<int>(r);
        }
        const int64_t returned = Ns(CLOCK_MONOTONIC);
        const int64_t cpu = Ns(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        if (!ok)
            std::printf("failed %.4s: %d of %d bytes\n", line, got, e.replySize);
        else
            std::printf("ok %lld %lld\n", static_cast<long long>(returned),
                        static_cast<long long>(cpu));
        std::fflush(stdout);
    }
    close(fd);
    return 0;
}
