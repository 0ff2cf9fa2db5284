/*
 * Collects one request and its replies in memory and turns them into a single text line when the
 * exchange ends. Request opens the pending exchange, Reply adds to it, and Flush formats the line
 * and clears pending_, so an exchange is written once however many calls try to end it. Opens,
 * closes and drains flush first, which keeps the lines in order. Flush and WriteLine expect mutex_
 * to be held already and must not lock it themselves, because std::mutex is not recursive.
 */
#include "device/serial_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Puts one blank between bytes and none at the ends: the bytes 0x01 0xAB give "01 AB", and no
// bytes give an empty string.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside kDigits;
        // the cast prevents that.
        const auto b = static_cast<uint8_t>(c);
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// "No such file or directory (ENOENT)": the words for the reader, the name for a search.
std::string ErrorText(int error) {
    // Null for a number the C library does not know, hence the "?" below.
    const char* name = strerrorname_np(error);
    return std::string(strerror(error)) + " (" + (name != nullptr ? name : "?") + ")";
}

// 0 once all of `text` is written, else the errno of the write that failed.
int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    // A write may take only part of the text, so each pass goes on from `done`; one interrupted by
    // a signal is simply repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so EIO stands in for it and the loop cannot spin.
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

SerialTrace::SerialTrace() {
    // Room for the longest frames up front: collecting bytes then never allocates.
    request_.reserve(512);
    reply_.reserve(512);
}

SerialTrace::~SerialTrace() {
    Close();
}

// The new file is opened and tried before the lock is taken, so on failure the current trace goes
// on untouched. On success an exchange under way is kept, and its line goes to the new file.
int SerialTrace::Open(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    // The first line shows at once whether the file takes lines at all (/dev/full does not).
    const int error = WriteAll(
        fd, "# serial trace: seconds on the monotonic clock, bytes in hex, > request, < reply\n");
    if (error != 0) {
        ::close(fd);
        // The close may have changed errno, which the caller reads for the reason.
        errno = error;
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (ownsFd_) ::close(fd_);
    fd_ = fd;
    ownsFd_ = true;
    path_ = path;
    failureReported_ = false;
    return 1;
}

// With ownsFd_ false, neither Close nor a later Open or Attach closes the caller's descriptor.
void SerialTrace::Attach(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ownsFd_) ::close(fd_);
    fd_ = fd;
    ownsFd_ = false;
    path_.clear();
    failureReported_ = false;
}

void SerialTrace::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before fd_ becomes -1, since WriteLine drops lines without a descriptor.
    Flush(nullptr);
    if (ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
}

bool SerialTrace::Active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

// The fraction is padded to six digits: 5000042 us gives "5.000042".
std::string SerialTrace::Stamp(int64_t us) const {
    char text[32];
    std::snprintf(text, sizeof(text), "%lld.%06lld", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    return text;
}

void SerialTrace::WriteLine(const std::string& line) {
    if (fd_ < 0) return;
    const int error = WriteAll(fd_, line + '\n');
    // A full disk must not stop the instrument, but whoever asked for the trace must know that
    // it has gaps: once, on standard error, not once per exchange.
    if (error == 0 || failureReported_) return;
    // Stays set until the next Open or Attach, which gives the new target a warning of its own.
    failureReported_ = true;
    const std::string said = std::string(program_invocation_short_name) + ": the serial trace " +
                             (path_.empty() ? std::string() : path_ + " ") +
                             "could not be written (" + ErrorText(error) +
                             "); lines from now on may be missing from it\n";
    (void)!::write(STDERR_FILENO, said.data(), said.size());
}

// Builds a line such as "5.000042 COM3 > 01 03 < 01 03 02 15 ms ok". A failure noted by the port
// takes precedence over the verdict.
void SerialTrace::Flush(const char* verdict) {
    // Returning here leaves discarded_ alone, so bytes discarded between exchanges are counted on
    // the next exchange's line.
    if (!pending_) return;
    pending_ = false;
    std::string line = Stamp(startUs_) + ' ' + port_;
    if (discarded_ > 0) line += " (" + std::to_string(discarded_) + " stray bytes discarded)";
    line += " > " + Hex(request_) + " <";
    if (!reply_.empty()) line += ' ' + Hex(reply_);
    // Whole milliseconds, rounded down: 15999 us shows as 15 ms.
    line += ' ' + std::to_string((endUs_ - startUs_) / 1000) + " ms ";
    if (!failure_.empty())
        line += failure_;
    else
        line += verdict != nullptr ? verdict : "ok";
    WriteLine(line);
    discarded_ = 0;
}

void SerialTrace::PortOpened(const char* name, const std::string& path, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Before port_ changes, because the pending line must carry the name of the port it ran on.
    Flush(nullptr);
    port_ = name != nullptr ? name : "";
    int64_t now = 0;
    clock_.GetTime(MonotonicClock::kMicroseconds, &now);
    std::string line = Stamp(now) + ' ' + port_ + " open " + (path.empty() ? "(no device)" : path);
    line += error == 0 ? " ok" : " failed: " + ErrorText(error);
    WriteLine(line);
}

void SerialTrace::PortClosed(const char* name, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    Flush(nullptr);
    int64_t now = 0;
    clock_.GetTime(MonotonicClock::kMicroseconds, &now);
    std::string line = Stamp(now) + ' ' + (name != nullptr ? name : port_) + " close";
    line += error == 0 ? " ok" : " failed: " + ErrorText(error);
    WriteLine(line);
}

void SerialTrace::InputDiscarded(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count > 0) discarded_ += count;
}

void SerialTrace::Drained(const uint8_t* bytes, size_t count) {
    // Read before the lock, so that waiting for another thread does not shift the time.
    int64_t now = 0;
    clock_.GetTime(MonotonicClock::kMicroseconds, &now);
    std::lock_guard<std::mutex> lock(mutex_);
    Flush(nullptr);
    WriteLine(Stamp(now) + ' ' + port_ + " drained " + std::to_string(count) +
              " bytes: " + Hex(std::string(reinterpret_cast<const char*>(bytes), count)));
}

void SerialTrace::Request(const uint8_t* bytes, size_t count, int error) {
    int64_t now = 0;
    clock_.GetTime(MonotonicClock::kMicroseconds, &now);
    std::lock_guard<std::mutex> lock(mutex_);
    Flush(nullptr);
    pending_ = true;
    startUs_ = now;
    // An exchange that gets no reply call is thus shown as 0 ms.
    endUs_ = now;
    request_.assign(reinterpret_cast<const char*>(bytes), count);
    reply_.clear();
    failure_.clear();
    // The exchange stays pending after a failed write, and Reply will not replace this text.
    if (error != 0) failure_ = "write failed: " + ErrorText(error);
}

// May be called several times for one request: the bytes add up, and the duration runs to the
// latest call.
void SerialTrace::Reply(const uint8_t* bytes, size_t count, size_t wanted, const char* failure) {
    int64_t now = 0;
    clock_.GetTime(MonotonicClock::kMicroseconds, &now);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_) {
        // Reading without a request of ours: an exchange of its own.
        pending_ = true;
        startUs_ = now;
        request_.clear();
        reply_.clear();
        failure_.clear();
    }
    endUs_ = now;
    reply_.append(reinterpret_cast<const char*>(bytes), count);
    // The first failure is kept. The counts are those of this read alone, not of the whole reply:
    // 3 bytes where 8 were wanted give "after 3 of 8 bytes".
    if (failure != nullptr && failure_.empty()) {
        failure_ = std::string(failure) + " after " + std::to_string(count) + " of " +
                   std::to_string(wanted) + " bytes";
    }
}

// Writes nothing when a close or another request has already ended the exchange.
void SerialTrace::EndExchange(const char* verdict) {
    std::lock_guard<std::mutex> lock(mutex_);
    Flush(verdict);
}
