#include "report/export_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/error_text.h"

namespace report {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path

// The window does not ignore SIGPIPE: a FIFO whose reader went away must fail the write, not
// end the program. The signal is held back on this thread and a pending one taken away.
class QuietPipe {
  public:
    QuietPipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~QuietPipe() {
        if (broke_ && !wasPending_) {
            const timespec none{};
            while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void Broke() { broke_ = true; }

  private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
    bool broke_ = false;
};

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

QByteArray NameOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray Joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool RealFolder(const QByteArray& folder, QByteArray* real) {
    char* resolved = ::realpath(folder.constData(), nullptr);
    if (!resolved) return false;
    *real = resolved;
    ::free(resolved);
    return true;
}

bool UnderProc(const QByteArray& path) {
    return path == "/proc" || path.startsWith("/proc/");
}

// Passes what a stream is given on to the file in large pieces; a failed write fails the stream.
class ExportBuffer : public std::streambuf {
  public:
    explicit ExportBuffer(ExportFile& file) : file_(file) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    bool Drain() {
        const qint64 pending = pptr() - pbase();
        setp(buffer_, buffer_ + sizeof buffer_);
        return pending == 0 || file_.Write(buffer_, pending);
    }

  protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return Drain() ? 0 : -1; }

  private:
    ExportFile& file_;
    char buffer_[65536];
};

}  // namespace

ExportFile::ExportFile(QString path, Mode mode) : path_(std::move(path)), mode_(mode) {}

ExportFile::~ExportFile() {
    if (!committed_) Discard();
}

bool ExportFile::Fail(int error, Refusal refusal) {
    error_ = error != 0 ? error : EIO;
    refusal_ = refusal;
    Discard();
    return false;
}

bool ExportFile::Open() {
    if (kind_ != Kind::kNone || error_ != 0) return error_ == 0;
    QByteArray path = QFile::encodeName(path_);
    if (path.isEmpty()) return Fail(ENOENT);
    for (int link = 0; link <= kMaxLinks; ++link) {
        if (path.endsWith('/')) {
            struct stat info {};
            if (::stat(path.constData(), &info) != 0) return Fail(errno);
            return Fail(S_ISDIR(info.st_mode) ? EISDIR : ENOTDIR);
        }
        QByteArray folder;
        if (!RealFolder(FolderOf(path), &folder)) return Fail(errno);
        const QByteArray name = NameOf(path);
        const QByteArray full = Joined(folder, name);
        // /dev/stdout, /dev/fd/N: the descriptor's own file, whatever it is, is the target.
        if (UnderProc(folder)) return OpenStream(full, true);
        struct stat info {};
        if (::lstat(full.constData(), &info) != 0) {
            if (errno != ENOENT) return Fail(errno);
            kind_ = Kind::kNewFile;
            target_ = full;
            return OpenTemporary(folder);
        }
        if (mode_ == Mode::kNewNameOnly) return Fail(EEXIST);
        if (S_ISLNK(info.st_mode)) {
            QByteArray to(4096, Qt::Uninitialized);
            const ssize_t n =
                ::readlink(full.constData(), to.data(), static_cast<size_t>(to.size()));
            if (n < 0) return Fail(errno);
            if (n == to.size()) return Fail(ENAMETOOLONG);
            to.truncate(n);
            path = to.startsWith('/') ? to : Joined(folder, to);
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            // The rename would replace a file the user may not write; refuse as opening it would.
            if (::faccessat(AT_FDCWD, full.constData(), W_OK, AT_EACCESS) != 0) return Fail(errno);
            kind_ = Kind::kReplace;
            target_ = full;
            replacedMode_ = info.st_mode & 07777 & ~static_cast<unsigned>(S_ISUID | S_ISGID);
            replacedUid_ = info.st_uid;
            replacedGid_ = info.st_gid;
            return OpenTemporary(folder);
        }
        if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return OpenStream(full, false);
        if (S_ISBLK(info.st_mode)) return Fail(EPERM, Refusal::kBlockDevice);
        return Fail(ENXIO, Refusal::kSocket);
    }
    return Fail(ELOOP);
}

bool ExportFile::OpenStream(const QByteArray& path, bool descriptor) {
    // One of our own descriptors that is closed (held open for reading only, so that nothing
    // else takes its number) is no standard output to write to.
    if (descriptor && FolderOf(path) == "/proc/" + QByteArray::number(::getpid()) + "/fd") {
        bool number = false;
        const int fd = NameOf(path).toInt(&number);
        const int flags = number ? ::fcntl(fd, F_GETFL) : 0;
        if (flags == -1 || (number && (flags & O_ACCMODE) == O_RDONLY)) return Fail(EBADF);
    }
    struct stat before {};
    if (::stat(path.constData(), &before) != 0) return Fail(errno);
    if (S_ISSOCK(before.st_mode)) return Fail(ENXIO, Refusal::kSocket);
    if (S_ISBLK(before.st_mode)) return Fail(EPERM, Refusal::kBlockDevice);
    // Never waits for a reader or a carrier; a descriptor's file is added to, as the shell's
    // redirection left it (">" emptied it, ">>" keeps what is there).
    int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (!descriptor) flags |= O_NOFOLLOW;
    if (descriptor && S_ISREG(before.st_mode)) flags |= O_APPEND;
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        if (errno == ENXIO && S_ISFIFO(before.st_mode)) return Fail(ENXIO, Refusal::kNoReader);
        return Fail(errno);
    }
    fd_ = fd;
    kind_ = Kind::kStream;
    target_ = path;
    struct stat after {};
    if (::fstat(fd, &after) != 0) return Fail(errno);
    // Something else put there between the look and the open is not written into.
    if (!descriptor && (after.st_dev != before.st_dev || after.st_ino != before.st_ino))
        return Fail(EAGAIN, Refusal::kChanged);
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) return Fail(errno);
    return true;
}

bool ExportFile::OpenTemporary(const QByteArray& folder) {
    // Short: the target's own name may already take the 255 bytes a name can have.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = ".keltavo-export-" +
                                QByteArray::number(QRandomGenerator::global()->generate(), 36) +
                                ".tmp";
        const QByteArray temporary = Joined(folder, name);
        // 0666 lets the umask decide, as for any file the user creates.
        const int fd = ::open(temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return Fail(errno);
        fd_ = fd;
        temporary_ = temporary;
        if (kind_ == Kind::kReplace) {
            // The new file takes the place of the old one: it keeps its mode and, where the
            // system lets us, its owner.
            if (::fchmod(fd, replacedMode_) != 0) return Fail(errno);
            struct stat made {};
            if (::fstat(fd, &made) == 0 &&
                (made.st_uid != replacedUid_ || made.st_gid != replacedGid_))
                (void)!::fchown(fd, replacedUid_, replacedGid_);
        }
        return true;
    }
    return Fail(EEXIST);
}

bool ExportFile::Write(const char* data, qint64 size) {
    if (error_ != 0) return false;
    if (fd_ < 0 && !Open()) return false;
    QuietPipe quiet;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            (void)::poll(&p, 1, -1);
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            if (error == EPIPE) quiet.Broke();
            return Fail(error);
        }
        data += n;
        size -= n;
    }
    return true;
}

bool ExportFile::PutInPlace() {
    if (kind_ == Kind::kNewFile) {
        if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target_.constData(),
                        RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            return Fail(EEXIST, mode_ == Mode::kNewNameOnly ? Refusal::kNone : Refusal::kChanged);
        if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
        // A file system without the flag: a hard link is made only where no name is.
        if (::link(temporary_.constData(), target_.constData()) != 0)
            return Fail(errno, errno == EEXIST && mode_ == Mode::kReplaceRegularFile
                                   ? Refusal::kChanged
                                   : Refusal::kNone);
        ::unlink(temporary_.constData());
        return true;
    }
    // Only ever renamed over a regular file: what stands there now is looked at again.
    struct stat now {};
    if (::lstat(target_.constData(), &now) != 0 || !S_ISREG(now.st_mode))
        return Fail(EAGAIN, Refusal::kChanged);
    if (::rename(temporary_.constData(), target_.constData()) != 0) return Fail(errno);
    return true;
}

bool ExportFile::Commit() {
    if (committed_) return true;
    if (error_ != 0) return false;
    if (fd_ < 0 && !Open()) return false;
    if (kind_ == Kind::kStream) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
        committed_ = true;
        return true;
    }
    if (::fsync(fd_) != 0) return Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
    if (!PutInPlace()) return false;
    temporary_.clear();
    committed_ = true;
    // The new name on disk too; a folder that cannot be synced still holds the file.
    const int folder = ::open(FolderOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

void ExportFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
        temporary_.clear();
    }
}

bool ExportFile::WriteWhole(const std::function<bool(std::ostream&)>& write) {
    if (!Open()) return false;
    {
        ExportBuffer buffer(*this);
        std::ostream stream(&buffer);
        const bool whole = write(stream);
        stream.flush();
        if (!whole) {
            Discard();
            return false;
        }
        if (!stream && error_ == 0) return Fail(EIO);
    }
    return Commit();
}

QString ExportFile::Reason() const {
    switch (refusal_) {
        case Refusal::kNoReader:
            return QStringLiteral("没有程序在读取这个管道");
        case Refusal::kBlockDevice:
            return QStringLiteral("是磁盘设备，不能导出到这里");
        case Refusal::kSocket:
            return QStringLiteral("是套接字，不能导出到这里");
        case Refusal::kChanged:
            return QStringLiteral("写入期间被其他程序改动");
        case Refusal::kNone:
            break;
    }
    return platform::FileErrorText(error_);
}

std::string ExportFile::ReasonInEnglish() const {
    switch (refusal_) {
        case Refusal::kNoReader:
            return "no program is reading the FIFO";
        case Refusal::kBlockDevice:
            return "a block device; nothing is exported into one";
        case Refusal::kSocket:
            return "a socket; nothing is exported into one";
        case Refusal::kChanged:
            return "it was changed by another program while being written";
        case Refusal::kNone:
            break;
    }
    return error_ != 0 ? std::strerror(error_) : std::string();
}

}  // namespace report
