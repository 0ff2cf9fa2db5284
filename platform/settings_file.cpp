#include "platform/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {

namespace {

QString KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode)) return QStringLiteral("a character device");
    if (S_ISBLK(mode)) return QStringLiteral("a block device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

SettingsFile Refused(QString reason, int error) {
    SettingsFile file;
    file.state = SettingsFileState::kRefused;
    file.reason = std::move(reason);
    file.error = error;
    return file;
}

}  // namespace

SettingsFile ReadSettingsFile(const QString& path, qint64 maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // The default SettingsFile is already kMissing; other errors, such as a denied permission,
        // count as refusals.
        if (error == ENOENT) return {};
        return Refused(ErrnoText(error), error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved before close(), which may change errno.
        const int error = errno;
        ::close(fd);
        return Refused(ErrnoText(error), error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // No call has failed here, so kinds other than a folder carry error 0.
        return Refused(KindOf(info.st_mode), S_ISDIR(info.st_mode) ? EISDIR : 0);
    }
    const QString tooBig = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    if (info.st_size > maxBytes) {
        ::close(fd);
        return Refused(tooBig, EFBIG);
    }
    // The size may change under us (or be 0 for a generated file): reading stops one byte past
    // the bound.
    SettingsFile file;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return Refused(ErrnoText(error), error);
        }
        if (n == 0) break;
        // Keeps at most one byte over the bound, which is enough to tell too big from exactly
        // full: with a bound of 4096 and 4000 bytes held, a read of 500 adds 97, and 4097 ends the
        // loop.
        file.bytes.append(chunk, std::min<qint64>(n, maxBytes + 1 - file.bytes.size()));
        if (file.bytes.size() > maxBytes) break;
    }
    ::close(fd);
    if (file.bytes.size() > maxBytes) return Refused(tooBig, EFBIG);
    file.state = SettingsFileState::kRead;
    file.info = info;
    return file;
}

bool FirstWarningAbout(const QString& path) {
    static std::mutex mutex;
    static std::set<QString> warned;
    const std::lock_guard<std::mutex> lock(mutex);
    // insert() reports true only for a path not yet in the set, so the test and the marking are
    // one step under the lock.
    return warned.insert(path).second;
}

FileTrust TrustOf(const struct stat& info) {
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FileTrust::kWritableByOthers;
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) return FileTrust::kForeignOwner;
    return FileTrust::kTrusted;
}

void WarnOnceAbout(const QString& path, const QString& text) {
    if (!FirstWarningAbout(path)) return;
    // keltavo and keltavo-cli read the same files.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace platform
