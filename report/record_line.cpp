#include "report/record_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <charconv>

#include "platform/gbk.h"

namespace report {

namespace {

// "%s" ends a text at its first NUL byte.
QByteArray CText(const QString& text) {
    QByteArray bytes = gbk::Encode(text);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return bytes;
}

// printf's "%.1f" in the C locale: to_chars rounds the same way and ignores LC_NUMERIC, which the
// toolkit sets from the environment.
QByteArray FixedOneDecimal(double value) {
    // Sign, 309 digits, point and one decimal come to 312 characters, so to_chars cannot run out
    // of room and its error code needs no look.
    char buffer[400];  // DBL_MAX has 309 integral digits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return QByteArray(buffer, result.ptr - buffer);
}

std::atomic<RecordWriteFunction> recordWrite{nullptr};

// An errno of 0 becomes EIO, because 0 in a result means the line was written.
RecordWriteResult Failed(RecordWrite outcome, int error) {
    return {outcome, error != 0 ? error : EIO};
}

// A write may take part of the bytes: if 12 of 30 go in, the next round offers the 18 from offset
// 12. An interrupted call is repeated from the same offset. `error` is set on failure and left
// alone on success.
bool WriteWhole(int fd, const QByteArray& bytes, int* error) {
    const RecordWriteFunction write = recordWrite.load();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const char* from = bytes.constData() + done;
        const size_t size = static_cast<size_t>(bytes.size() - done);
        const ssize_t n = write != nullptr ? write(fd, from, size) : ::write(fd, from, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error would go on for ever.
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

void SetRecordWriteForTesting(RecordWriteFunction write) {
    recordWrite.store(write);
}

QString RecordFileName(std::time_t now) {
    std::tm local{};
    if (!localtime_r(&now, &local)) return {};
    char stamp[100] = {};
    if (std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H-%M-%S", &local) == 0) return {};
    return QString::fromLatin1(stamp) + QStringLiteral(".txt");
}

QByteArray FormatRecordLine(int sequence, const QString& plate, const QString& colour,
                            const QString& verdict, float value) {
    QByteArray line = QByteArray::number(sequence);
    line += '\t';
    line += CText(plate.isEmpty() ? QStringLiteral("空") : plate);
    line += '\t';
    line += CText(colour);
    line += '\t';
    line += FixedOneDecimal(static_cast<double>(value));
    line += '\t';
    line += CText(verdict);
    line += '\n';
    return line;
}

RecordWriteResult AppendRecordLine(int sequence, const QString& plate, const QString& colour,
                                   const QString& verdict, float value, std::time_t now,
                                   const QString& dir) {
    const QString name = RecordFileName(now);
    if (name.isEmpty()) return Failed(RecordWrite::kOpenFailed, EINVAL);
    const QByteArray path = QFile::encodeName(dir.isEmpty() ? name : QDir(dir).filePath(name));

    // Whether this call creates the file decides what a failed write takes back.
    bool created = true;
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        // Non-blocking: a FIFO of that name without a reader is refused, not waited on forever.
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return Failed(RecordWrite::kOpenFailed, errno);
    struct stat before {};
    if (!created) {
        const int status = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &before) != 0 || status == -1 ||
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            const int error = errno;
            ::close(fd);
            return Failed(RecordWrite::kOpenFailed, error);
        }
    }

    const QByteArray line = FormatRecordLine(sequence, plate, colour, verdict, value);
    int error = 0;
    const bool written = WriteWhole(fd, line, &error);
    // Only a regular file can be taken back to its earlier length; a device or FIFO cannot.
    if (!written && !created && S_ISREG(before.st_mode)) (void)!::ftruncate(fd, before.st_size);
    if (::close(fd) != 0 && written) {
        error = errno;
        if (!created && S_ISREG(before.st_mode))
            (void)!::truncate(path.constData(), before.st_size);
    }
    if (error == 0) return {RecordWrite::kWritten, 0};
    if (created) (void)::unlink(path.constData());
    return Failed(RecordWrite::kWriteFailed, error);
}

}  // namespace report
