/*
 * Buffers standard output and writes it to the descriptor, keeping the first error for good.
 * Characters collect in buffer_ until it is full, flushed or destroyed; Drain then passes them to
 * WriteAll, which refuses further work once error_ is set. Broken looks for trouble without
 * writing.
 */
#include "cli/standard_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd) {
    setp(buffer_, buffer_ + sizeof(buffer_));
}

// An error met here can no longer be asked for, so flush and read Error() before this.
FdOutputBuffer::~FdOutputBuffer() {
    Drain();
}

bool FdOutputBuffer::WriteAll(const char* data, size_t count) {
    if (error_ != 0) return false;
    while (count > 0) {
        const ssize_t n = ::write(fd_, data, count);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as EIO, since trying again could loop forever.
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool FdOutputBuffer::Drain() {
    const size_t pending = static_cast<size_t>(pptr() - pbase());
    // Emptied before the write, so bytes that failed are dropped and not sent twice; the write
    // still finds them in buffer_.
    setp(buffer_, buffer_ + sizeof(buffer_));
    return pending == 0 || WriteAll(buffer_, pending);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
    if (!Drain()) return traits_type::eof();
    // Called without a character this is only a flush, and success must be something other than
    // eof.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize FdOutputBuffer::xsputn(const char* data, std::streamsize count) {
    if (count <= epptr() - pptr()) {
        std::memcpy(pptr(), data, static_cast<size_t>(count));
        pbump(static_cast<int>(count));
        return count;
    }
    // With 4000 bytes waiting, 200 more do not fit in 4096: the waiting ones go first to keep the
    // order, then the 200 directly.
    if (!Drain() || !WriteAll(data, static_cast<size_t>(count))) return 0;
    return count;
}

int FdOutputBuffer::sync() {
    return Drain() ? 0 : -1;
}

int FdOutputBuffer::Broken() {
    if (error_ != 0) return error_;
    // A closed stdout is held open for reading only (HoldClosedStandardDescriptors).
    const int flags = fcntl(fd_, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) return error_ = EBADF;
    // A pipe without a reader polls as an error; a terminal, a file or /dev/null never does.
    pollfd p{fd_, 0, 0};
    // POLLERR is reported without being asked for, and the zero timeout keeps this from blocking.
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) error_ = EPIPE;
    return error_;
}

void HoldClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one.
        const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) ::close(held);
    }
}

std::string OutputFailureLine(int error) {
    std::string line = "keltavo-cli: cannot write to standard output";
    if (error != 0) line += std::string(": ") + std::strerror(error);
    return line + "\n";
}

}  // namespace cli
