#include "device/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "device/port_names.h"
#include "device/serial_trace.h"

namespace {

speed_t SpeedFor(int baud) {
    switch (baud) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 576000:
            return B576000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 1152000:
            return B1152000;
        case 1500000:
            return B1500000;
        case 2000000:
            return B2000000;
        case 2500000:
            return B2500000;
        case 3000000:
            return B3000000;
        case 3500000:
            return B3500000;
        case 4000000:
            return B4000000;
        default:
            return B0;
    }
}

// 8N1, raw, receiver on, modem lines ignored, no flow control of any kind, no parity check,
// nothing replaced or stripped; reads return what is queued (the waiting is done with poll).
bool Configure(int fd, int baud) {
    const speed_t speed = SpeedFor(baud);
    if (speed == B0) {
        errno = EINVAL;
        return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;

    // Linux raises DTR and RTS on every open; drop them at once. A pty refuses: not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);

    // A USB adapter otherwise holds each reply up to 16 ms; drivers that refuse are fine.
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)ioctl(fd, TIOCSSERIAL, &ss);
    }

    // Writes are synchronous, as the instrument protocol expects.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Bytes in the input queue, or -1 when the port is gone (a pulled USB adapter gives EIO).
int Queued(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

int PollTimeout(int64_t ms) {
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms < 0 ? 0 : static_cast<int>(ms);
}

// Waits `us` on the port for `events` (none: a plain sleep that still sees a hang-up) and on the
// interrupt descriptor. false when the line hung up, the fd is bad or the wait was interrupted.
bool WaitOnPortUs(int fd, int interruptFd, short events, int64_t us) {
    pollfd p[2] = {{fd, events, 0}, {interruptFd, POLLIN, 0}};
    us = std::max<int64_t>(us, 0);
    const timespec timeout{static_cast<time_t>(us / 1000000),
                           static_cast<long>(us % 1000000) * 1000};
    const int r = ppoll(p, interruptFd >= 0 ? 2 : 1, &timeout, nullptr);
    if (r < 0) return errno == EINTR;
    if (p[1].revents != 0) return false;
    return (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool WaitOnPort(int fd, int interruptFd, short events, int64_t ms) {
    pollfd p[2] = {{fd, events, 0}, {interruptFd, POLLIN, 0}};
    const int r = poll(p, interruptFd >= 0 ? 2 : 1, PollTimeout(ms));
    if (r < 0) return errno == EINTR;
    if (p[1].revents != 0) return false;
    return (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// Sleeps until input arrives or `ms` pass.
bool WaitForInput(int fd, int interruptFd, int64_t ms) {
    return WaitOnPort(fd, interruptFd, POLLIN, ms);
}

// Sleeps `us` unless the line hangs up meanwhile. No input events are asked for, so bytes coming
// in do not wake the thread.
bool SleepUnlessHungUp(int fd, int interruptFd, int64_t us) {
    return WaitOnPortUs(fd, interruptFd, 0, us);
}

int64_t Now(const MonotonicClock& clock) {
    int64_t t = 0;
    clock.GetTime(MonotonicClock::kMilliseconds, &t);
    return t;
}

int64_t NowUs(const MonotonicClock& clock) {
    int64_t t = 0;
    clock.GetTime(MonotonicClock::kMicroseconds, &t);
    return t;
}

}  // namespace

SerialPort::SerialPort()
    : Clock(),
      Opened(0),
      DeviceName{},
      BaudRate(0),
      Handle(kInvalidHandle),
      LastOpenError(0),
      interruptFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialPort::~SerialPort() {
    Close();
    if (interruptFd_ >= 0) ::close(interruptFd_);
}

void SerialPort::Interrupt() {
    const uint64_t one = 1;
    if (interruptFd_ >= 0) (void)!::write(interruptFd_, &one, sizeof(one));
}

bool SerialPort::Interrupted() const {
    pollfd p{interruptFd_, POLLIN, 0};
    return interruptFd_ >= 0 && poll(&p, 1, 0) == 1;
}

bool SerialPort::Lost() const {
    if (Opened == 0) return false;
    if (Queued(Handle) < 0) return true;
    pollfd p{Handle, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    // The node (or the ports/ link to it) is gone, or leads to another device now.
    struct stat open {};
    struct stat named {};
    const std::string path = ports::Resolve(DeviceName);
    if (path.empty() || ::stat(path.c_str(), &named) != 0) return true;
    return fstat(Handle, &open) == 0 && open.st_rdev != named.st_rdev;
}

bool SerialPort::Pause(int32_t ms) {
    pollfd p{interruptFd_, POLLIN, 0};
    const int64_t until = Now(Clock) + ms;
    for (;;) {
        const int64_t left = until - Now(Clock);
        if (left <= 0) return true;
        const int r = poll(&p, interruptFd_ >= 0 ? 1 : 0, PollTimeout(left));
        if (r > 0) return false;
        if (r < 0 && errno != EINTR) return true;
    }
}

int SerialPort::Open(const char* name, int baudRate, uint8_t purge) {
    if (name == nullptr || name[0] == '\0') return -1;
    if (baudRate <= 0) return -1;
    // DeviceName holds 49 bytes and its terminator; a longer name is refused, not cut.
    const size_t length = std::strlen(name);
    if (length >= sizeof(DeviceName)) return -1;

    std::memcpy(DeviceName, name, length + 1);
    BaudRate = static_cast<uint32_t>(baudRate);
    LastOpenLocked = false;

    const std::string path = ports::Resolve(DeviceName);
    const auto failed = [&](int error) {
        LastOpenError = error;
        if (trace_ != nullptr) trace_->PortOpened(DeviceName, path, error);
        return -1;
    };
    if (path.empty()) {
        Handle = kInvalidHandle;
        return failed(ENOENT);
    }
    Handle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Handle < 0) {
        Handle = kInvalidHandle;
        return failed(errno);
    }
    // Exclusive like a Windows port: the lock keeps out other users of the lock (root too), the
    // claim every other open but root's. Locked first, so that a port another program holds is
    // left without touching its claim.
    if (flock(Handle, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        LastOpenLocked = error == EBUSY;
        ::close(Handle);
        Handle = kInvalidHandle;
        return failed(error);
    }
    // Only a claim of our own is ours to clear: root may open a tty another program claimed.
    int alreadyClaimed = 0;
    if (ioctl(Handle, TIOCGEXCL, &alreadyClaimed) != 0) alreadyClaimed = 0;
    claimed_ = alreadyClaimed == 0 && ioctl(Handle, TIOCEXCL) == 0;
    if (!Configure(Handle, baudRate)) {
        const int error = errno;
        if (claimed_) (void)ioctl(Handle, TIOCNXCL);
        claimed_ = false;
        ::close(Handle);
        // A closed descriptor's number is soon reused by another file; never keep it.
        Handle = kInvalidHandle;
        return failed(error);
    }
    if (purge & kPurgeInput) (void)tcflush(Handle, TCIFLUSH);
    if (purge & kPurgeOutput) (void)tcflush(Handle, TCOFLUSH);
    Opened = 1;
    LastOpenError = 0;
    if (trace_ != nullptr) trace_->PortOpened(DeviceName, path, 0);
    return 1;
}

int SerialPort::Close() {
    if (Opened == 0) return 1;
    if (claimed_) (void)ioctl(Handle, TIOCNXCL);
    claimed_ = false;
    if (::close(Handle) != 0 && errno != EINTR) {
        if (trace_ != nullptr) trace_->PortClosed(DeviceName, errno);
        return 0;
    }
    Opened = 0;
    Handle = kInvalidHandle;
    if (trace_ != nullptr) trace_->PortClosed(DeviceName, 0);
    return 1;
}

int SerialPort::Write(const void* data, uint32_t count, uint32_t* written) {
    *written = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    int result = 1;
    int error = 0;
    while (*written < count) {
        const ssize_t n = ::write(Handle, p + *written, count - *written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already accepted count as a successful, short write.
            error = errno;
            result = *written > 0 ? 1 : -1;
            break;
        }
        *written += static_cast<uint32_t>(n);
    }
    if (trace_ != nullptr) trace_->Request(p, count, error);
    return result;
}

int SerialPort::Read(void* buffer, uint32_t count, uint32_t* read, int32_t firstLimit,
                     int32_t secondLimit) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t have = 0;
    const char* failure = nullptr;
    const int result = ReadInto(out, count, &have, firstLimit, secondLimit, &failure);
    *read = result == 1 ? have : 0;
    if (trace_ != nullptr) {
        if (result == 1)
            failure = nullptr;
        else if (failure == nullptr)
            failure = Interrupted() ? "interrupted" : "port lost";
        trace_->Reply(out, have, count, failure);
    }
    return result;
}

// Read's body: `have` counts what was taken up, also when it fails, and `failure` says why
// (left null when the port hung up, went bad or was interrupted).
int SerialPort::ReadInto(uint8_t* out, uint32_t count, uint32_t* have, int32_t firstLimit,
                         int32_t secondLimit, const char** failure) {
    static constexpr const char* kTimeout = "timeout";
    static constexpr const char* kError = "read error";
    *failure = nullptr;
    if (Interrupted()) return -1;

    // First byte: until firstLimit has elapsed since the call began.
    int64_t start = Now(Clock);
    int queued = 0;
    for (;;) {
        queued = Queued(Handle);
        if (queued < 0) return -1;
        if (queued >= 1) break;
        const int64_t elapsed = Now(Clock) - start;
        if (!(elapsed < static_cast<int64_t>(firstLimit))) {
            *failure = kTimeout;
            return -1;
        }
        if (!WaitForInput(Handle, interruptFd_, static_cast<int64_t>(firstLimit) - elapsed))
            return -1;
    }

    // The whole count: until secondLimit has elapsed since the first poll that found some.
    // Bytes already queued are taken up as they come, never more than `count`.
    start = Now(Clock);
    const int64_t lineUs = BaudRate > 0 ? 10000000 / BaudRate : 0;  // 10 bits a byte
    int64_t lastCameUs = NowUs(Clock);
    bool woken = false;  // the last wait ended on input, so what came has only just come
    for (;;) {
        if (queued < 0) return -1;
        int64_t came = 0;
        if (queued > 0) {
            const uint32_t want = count - *have;
            const uint32_t take = static_cast<uint32_t>(queued) < want ? queued : want;
            const ssize_t n = ::read(Handle, out + *have, take);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                *failure = kError;
                return -1;
            }
            if (n > 0) *have += static_cast<uint32_t>(n);
            if (*have >= count) break;
            came = n > 0 ? n : 0;
        }
        const int64_t elapsed = Now(Clock) - start;
        if (!(elapsed < static_cast<int64_t>(secondLimit))) {
            *failure = kTimeout;
            return -1;
        }
        const int64_t left = static_cast<int64_t>(secondLimit) - elapsed;
        // Bytes that woke us at the pace of the line (neither faster, as an adapter's burst
        // comes, nor after a stall) say the rest is on the line behind them and cannot be here
        // before its line time: sleep through it, less about a byte. Anything else may be
        // followed by the rest at once, and every byte after such a sleep may be the last:
        // wait for input, woken the moment the kernel has it.
        bool paced = false;
        if (came > 0) {
            const int64_t nowUs = NowUs(Clock);
            const int64_t sinceUs = nowUs - lastCameUs;
            paced = woken && lineUs > 0 && came * lineUs <= sinceUs + lineUs / 2 &&
                    sinceUs <= (came + 1) * lineUs;
            lastCameUs = nowUs;
        }
        const int64_t restUs = (static_cast<int64_t>(count - *have) - 1) * lineUs;
        if (paced && restUs > 0) {
            if (!SleepUnlessHungUp(Handle, interruptFd_, std::min(restUs, left * 1000))) return -1;
            woken = false;
        } else {
            if (!WaitForInput(Handle, interruptFd_, left)) return -1;
            woken = true;
        }
        queued = Queued(Handle);
    }
    return 1;
}

int SerialPort::PurgeInput() {
    if (trace_ != nullptr) trace_->InputDiscarded(Queued(Handle));
    return tcflush(Handle, TCIFLUSH) == 0 ? 1 : -1;
}

int SerialPort::Drain(int32_t quietMs, int32_t limitMs) {
    if (Opened == 0 || Interrupted()) return -1;
    std::string drained;
    const int64_t start = Now(Clock);
    int64_t lastByte = start;
    int result = 0;
    for (;;) {
        const int queued = Queued(Handle);
        if (queued < 0) {
            result = -1;
            break;
        }
        if (queued > 0) {
            uint8_t chunk[256];
            const ssize_t n =
                ::read(Handle, chunk, std::min<size_t>(sizeof(chunk), static_cast<size_t>(queued)));
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                result = -1;
                break;
            }
            if (n > 0) {
                drained.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
                lastByte = Now(Clock);
            }
        }
        const int64_t now = Now(Clock);
        const int64_t quietLeft = lastByte + quietMs - now;
        const int64_t limitLeft = start + limitMs - now;
        if (quietLeft <= 0 || limitLeft <= 0) break;
        if (queued == 0 && !WaitForInput(Handle, interruptFd_, std::min(quietLeft, limitLeft))) {
            result = -1;
            break;
        }
    }
    if (trace_ != nullptr && !drained.empty())
        trace_->Drained(reinterpret_cast<const uint8_t*>(drained.data()), drained.size());
    return result < 0 ? -1 : static_cast<int>(drained.size());
}
