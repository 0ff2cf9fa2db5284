#include "sim/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace sim {

namespace {

constexpr int64_t kNsPerSec = 1'000'000'000;

timespec ToTimespec(int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerSec), static_cast<long>(ns % kNsPerSec)};
}

}  // namespace

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * kNsPerSec + t.tv_nsec;
}

PtyLink::PtyLink(Instrument& model) : model_(model) {}

PtyLink::~PtyLink() {
    Stop();
}

std::string PtyLink::SlavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

std::string PtyLink::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void PtyLink::SetError(const std::string& text) {
    std::lock_guard lock(mutex_);
    error_ = text;
}

bool PtyLink::Start(const Options& options) {
    Stop();
    if (options.baud <= 0) {
        SetError("the baud rate must be positive");
        return false;
    }
    options_ = options;
    if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        SetError(std::string("eventfd: ") + std::strerror(errno));
        return false;
    }
    if (!OpenPty()) return false;
    if (!PointLink()) {
        ClosePty();
        return false;
    }
    StartThread();
    return true;
}

void PtyLink::Stop() {
    StopThread();
    ClosePty();
    RemoveLink();
    if (wake_ >= 0) {
        close(wake_);
        wake_ = -1;
    }
}

bool PtyLink::Restart() {
    if (wake_ < 0) {
        SetError("the link is not started");
        return false;
    }
    StopThread();
    ClosePty();
    if (!OpenPty() || !PointLink()) {
        ClosePty();
        return false;
    }
    StartThread();
    return true;
}

bool PtyLink::OpenPty() {
    auto fail = [this](const char* what) {
        SetError(std::string(what) + ": " + std::strerror(errno));
        ClosePty();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail("posix_openpt");
    if (grantpt(master_) != 0) return fail("grantpt");
    if (unlockpt(master_) != 0) return fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
    // Never flock this one: the program takes an exclusive lock on the port it opens.
    heldSlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (heldSlave_ < 0) return fail("open slave");
    termios tio{};
    if (tcgetattr(heldSlave_, &tio) != 0) return fail("tcgetattr");
    cfmakeraw(&tio);  // no echo, or our replies would come back to us as requests
    tio.c_cflag |= CLOCAL | CREAD;
    // A pty ignores the speed; the link's pacing is what gives the line its rate.
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(heldSlave_, TCSANOW, &tio) != 0) return fail("tcsetattr");
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
    std::lock_guard lock(mutex_);
    slavePath_ = name;
    return true;
}

void PtyLink::ClosePty() {
    if (master_ >= 0) close(master_);
    if (heldSlave_ >= 0) close(heldSlave_);
    master_ = heldSlave_ = -1;
}

bool PtyLink::PointLink() {
    return PointLinkAt(SlavePath());
}

bool PtyLink::PointLinkAt(const std::string& target) {
    if (options_.linkPath.empty()) return true;
    namespace fs = std::filesystem;
    const fs::path link(options_.linkPath);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(link, ec);
    if (fs::exists(st) && !fs::is_symlink(st)) {
        SetError(options_.linkPath + " exists and is not a symlink; not replacing it");
        return false;
    }
    if (link.has_parent_path()) fs::create_directories(link.parent_path(), ec);
    // Make the new link beside the old one and rename it over: the name never goes missing.
    const std::string temp = options_.linkPath + ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        SetError(options_.linkPath + ": " + std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    std::lock_guard lock(mutex_);
    linkedTo_ = target;
    return true;
}

void PtyLink::RemoveLink() {
    std::string linkedTo;
    {
        std::lock_guard lock(mutex_);
        linkedTo.swap(linkedTo_);
    }
    if (options_.linkPath.empty() || linkedTo.empty()) return;
    // Someone else may have re-pointed the name meanwhile; theirs stays.
    char target[512];
    const ssize_t n = readlink(options_.linkPath.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (linkedTo == target) unlink(options_.linkPath.c_str());
}

void PtyLink::StartThread() {
    hungUp_ = false;
    uint64_t drain;
    while (read(wake_, &drain, sizeof drain) > 0) {
    }
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
}

void PtyLink::StopThread() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // The counter is only full if a wake-up is already pending, which is enough.
    }
    thread_.join();
}

bool PtyLink::WaitWake(int64_t untilNs) {
    while (!stopping_) {
        const int64_t left = untilNs - MonotonicNs();
        if (untilNs >= 0 && left <= 0) return false;
        pollfd p{wake_, POLLIN, 0};
        const int ms = untilNs < 0 ? -1 : static_cast<int>((left + 999'999) / 1'000'000);
        if (poll(&p, 1, ms) < 0 && errno != EINTR) return stopping_;
    }
    return true;
}

void PtyLink::Serve() {
    uint8_t buf[512];
    while (!stopping_) {
        if (hungUp_) {
            // Down until restarted from outside, or until the fault's re-plug time is up.
            if (WaitWake(-1)) return;
            continue;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            SetError(std::string("poll: ") + std::strerror(errno));
            return;
        }
        if (stopping_ || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) {
            // With our own slave descriptor held this should not happen; never spin on it.
            if (WaitWake(MonotonicNs() + 20'000'000)) return;
            continue;
        }
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            if (WaitWake(MonotonicNs() + 20'000'000)) return;
            continue;
        }
        if (n <= 0) continue;
        for (const Reply& reply : model_.Feed(buf, static_cast<size_t>(n))) {
            if (reply.hangUp) {
                // Flagged first: whoever sees the port die must also see why.
                hungUp_ = true;
                ClosePty();
                // As a pulled adapter's by-id link: the name leads to no device now. Left at the
                // old pty it would soon name another program's, which reuses the number.
                PointLinkAt(SlavePath() + ".unplugged");
                if (reply.replugMs > 0) {
                    if (WaitWake(MonotonicNs() + int64_t{reply.replugMs} * 1'000'000)) return;
                    if (!OpenPty() || !PointLink()) return;
                    hungUp_ = false;
                }
                break;  // whatever else came in went down with the old pty
            }
            if (!Send(reply)) return;
        }
    }
}

bool PtyLink::Send(const Reply& reply) {
    if (reply.delayMs > 0 && WaitWake(MonotonicNs() + int64_t{reply.delayMs} * 1'000'000))
        return false;
    if (reply.bytes.empty()) return true;
    if (!options_.pace) {
        if (!WriteAll(reply.bytes.data(), reply.bytes.size())) return false;
    } else {
        // A byte is on the line once its ten bits have gone out.
        const int64_t byteNs = 10 * kNsPerSec / options_.baud;
        const int64_t start = MonotonicNs();
        for (size_t i = 0; i < reply.bytes.size(); ++i) {
            const timespec due = ToTimespec(start + static_cast<int64_t>(i + 1) * byteNs);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
            }
            if (stopping_ || !WriteAll(&reply.bytes[i], 1)) return false;
        }
    }
    lastReplyEndNs_ = MonotonicNs();
    ++repliesSent_;
    return true;
}

bool PtyLink::WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(master_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The client is not reading; wait for room rather than drop bytes.
            pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (stopping_) return false;
            continue;
        }
        SetError(std::string("write: ") + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace sim
