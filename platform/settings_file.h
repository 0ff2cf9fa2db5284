#pragma once
// Reading a small setting file that anyone may have replaced with something else: a FIFO that
// never ends, a link to /dev/zero, a huge file. Only a regular file within a size bound is read;
// the open never blocks and the checks are made on the descriptor that is read.

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

namespace platform {

inline constexpr qint64 kMaxSettingsFileBytes = 1 << 20;

enum class SettingsFileState { kMissing, kRefused, kRead };

struct SettingsFile {
    SettingsFileState state = SettingsFileState::kMissing;
    QByteArray bytes;     // the whole file when kRead
    struct stat info {};  // of the descriptor read, when kRead
    QString reason;       // why it was refused, in words, when kRefused
    // The errno behind a refusal: the failing call's, EISDIR for a folder, EFBIG for a file too
    // big, 0 for another kind of file (a FIFO, a device).
    int error = 0;
};

// kMissing when nothing is at `path` (a dangling link included).
SettingsFile ReadSettingsFile(const QString& path, qint64 maxBytes = kMaxSettingsFileBytes);

// A setting that decides who is trusted (a password, where a password is sent) is taken only as
// ssh takes a private key: nobody but its user (or root) may be able to change it.
enum class FileTrust { kTrusted, kWritableByOthers, kForeignOwner };
FileTrust TrustOf(const struct stat& info);

// Writes "<program>: <text>" as one line on standard error, the first time only for that path in
// this process, so a file read at every use does not repeat itself.
void WarnOnceAbout(const QString& path, const QString& text);
// true the first time it is asked for `path` (or WarnOnceAbout has warned about it): for a caller
// that says it in words of its own, once.
bool FirstWarningAbout(const QString& path);

}  // namespace platform
