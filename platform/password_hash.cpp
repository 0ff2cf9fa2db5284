#include "platform/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paths/layout.h"
#include "platform/program_dir.h"
#include "platform/settings_file.h"

namespace platform {

namespace {

constexpr char kAlgorithm[] = "PBKDF2-HMAC-SHA256";
constexpr int kHashBytes = 32;
constexpr int kMinSaltBytes = 8;
constexpr int kMaxSaltBytes = 64;
// The setting is a few lines; anything bigger is not ours.
constexpr qint64 kMaxFileBytes = 4096;

// Both making and checking a record come through here, so the two hashes agree for the same
// password, salt and iterations. OpenSSL writes straight into *out, which therefore has to be
// resized to kHashBytes first.
bool Pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations, QByteArray* out) {
    out->resize(kHashBytes);
    return PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.constData()),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                             reinterpret_cast<unsigned char*>(out->data())) == 1;
}

// The digits are checked before decoding because QByteArray::fromHex skips characters it does not
// know instead of failing. Two digits make a byte, so a 16-byte salt is 32 characters and an odd
// length is refused.
bool ParseHex(const QByteArray& text, QByteArray* out) {
    if (text.isEmpty() || text.size() % 2 != 0) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    *out = QByteArray::fromHex(text);
    return true;
}

// *why is filled only for a number outside the band; for empty or non-digit text the caller's
// general reason stays.
bool ParseIterations(const QByteArray& text, int* out, QString* why) {
    if (text.isEmpty()) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // Stops growing once past the maximum, so a long run of digits cannot overflow n while the
        // remaining characters are still checked: 99999999999 halts at 9999999, which is enough to
        // be refused below.
        if (n <= kMaxPasswordIterations) n = n * 10 + (c - '0');
    }
    if (n < kMinPasswordIterations || n > kMaxPasswordIterations) {
        *why = QStringLiteral("its iteration count %1 is outside %2 to %3")
                   .arg(QString::fromLatin1(text))
                   .arg(kMinPasswordIterations)
                   .arg(kMaxPasswordIterations);
        return false;
    }
    *out = static_cast<int>(n);
    return true;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whoever else can write the file could choose the password.
bool Trusted(const struct stat& info, QString* why) {
    switch (TrustOf(info)) {
        case FileTrust::kWritableByOthers:
            *why = QStringLiteral("it is writable by group or others (mode %1)")
                       .arg(info.st_mode & 07777, 4, 8, QChar(u'0'));
            return false;
        case FileTrust::kForeignOwner:
            *why = QStringLiteral("it is owned by uid %1, neither root nor this user")
                       .arg(info.st_uid);
            return false;
        case FileTrust::kTrusted:
            break;
    }
    return true;
}

// 0600, but 0644 for root writing into a folder of root's (a system folder), where the
// program runs as an ordinary user who must be able to read it.
mode_t ModeFor(const QByteArray& dir) {
    struct stat info {};
    const bool systemFolder =
        ::geteuid() == 0 && ::stat(dir.constData(), &info) == 0 && info.st_uid == 0;
    return systemFolder ? 0644 : 0600;
}

}  // namespace

QString AdminPasswordPath() {
    return QFile::decodeName(QByteArray::fromStdString(paths::AdminKeyPath()));
}

bool IsAdminPasswordText(const QString& text) {
    if (text.size() != 6) return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// Works on a local record, so *record is untouched when the random source or the hash fails. The
// new salt makes two records of the same password differ.
bool MakePasswordRecord(const QByteArray& password, PasswordRecord* record, int iterations) {
    PasswordRecord made;
    made.iterations = iterations;
    made.salt.resize(kPasswordSaltBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(made.salt.data()), kPasswordSaltBytes) != 1)
        return false;
    if (!Pbkdf2(password, made.salt, iterations, &made.hash)) return false;
    *record = made;
    return true;
}

// Writes the form that ParsePasswordRecord reads back; the '#' lines are skipped there.
QByteArray FormatPasswordRecord(const PasswordRecord& record) {
    QByteArray text;
    text += "# Keltavo administrator password, kept as a salted hash: the password itself is\n";
    text += "# not stored. Set it with: keltavo --set-admin-password\n";
    text += "algorithm = " + QByteArray(kAlgorithm) + "\n";
    text += "iterations = " + QByteArray::number(record.iterations) + "\n";
    text += "salt = " + record.salt.toHex() + "\n";
    text += "hash = " + record.hash.toHex() + "\n";
    return text;
}

// Keys may come in any order, but each of the four has to appear exactly once. *record is written
// only after the whole text has passed, and *why starts with a general reason that ParseIterations
// may replace.
bool ParsePasswordRecord(const QByteArray& text, PasswordRecord* record, QString* why) {
    QString ignored;
    if (why == nullptr) why = &ignored;
    *why = QStringLiteral("it is not a complete password record");
    PasswordRecord parsed;
    bool haveAlgorithm = false, haveIterations = false, haveSalt = false, haveHash = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // Split at the first '='; blanks around key and value are dropped and the key's case is
        // ignored.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) return false;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        bool* seen = nullptr;
        bool ok = false;
        if (key == "algorithm") {
            seen = &haveAlgorithm;
            ok = value.compare(kAlgorithm, Qt::CaseInsensitive) == 0;
        } else if (key == "iterations") {
            seen = &haveIterations;
            ok = ParseIterations(value, &parsed.iterations, why);
        } else if (key == "salt") {
            seen = &haveSalt;
            ok = ParseHex(value, &parsed.salt) && parsed.salt.size() >= kMinSaltBytes &&
                 parsed.salt.size() <= kMaxSaltBytes;
        } else if (key == "hash") {
            seen = &haveHash;
            ok = ParseHex(value, &parsed.hash) && parsed.hash.size() == kHashBytes;
        }
        // Unknown or repeated keys mean the file is not what we wrote: trust none of it.
        if (seen == nullptr || *seen || !ok) return false;
        *seen = true;
    }
    // The loop refuses bad lines but cannot notice an absent one, so an empty file gets this far
    // and fails here.
    if (!(haveAlgorithm && haveIterations && haveSalt && haveHash)) return false;
    *record = parsed;
    return true;
}

bool PasswordMatches(const PasswordRecord& record, const QByteArray& typed) {
    // CRYPTO_memcmp reads kHashBytes from both sides, so a stored hash of another length has to be
    // turned away first.
    if (record.hash.size() != kHashBytes) return false;
    QByteArray hash;
    if (!Pbkdf2(typed, record.salt, record.iterations, &hash)) return false;
    return CRYPTO_memcmp(hash.constData(), record.hash.constData(), kHashBytes) == 0;
}

PasswordSetting LoadAdminPassword(const QString& path, PasswordRecord* record, QString* reason) {
    const SettingsFile file = ReadSettingsFile(path, kMaxFileBytes);
    if (file.state == SettingsFileState::kMissing) return PasswordSetting::kMissing;
    QString why = file.reason;
    // The order matters: mode and owner are judged before the content is parsed, using the fstat
    // data of the very descriptor that was read, so both describe the same file even if the path
    // is replaced meanwhile. The step that fails leaves its own reason in why.
    if (file.state == SettingsFileState::kRead && Trusted(file.info, &why) &&
        ParsePasswordRecord(file.bytes, record, &why)) {
        return PasswordSetting::kPresent;
    }
    if (reason != nullptr) {
        *reason = why;
        return PasswordSetting::kDamaged;
    }
    WarnOnceAbout(path, QStringLiteral("refusing the administrator password setting %1: %2; "
                                       "administrator mode stays locked")
                            .arg(path, why));
    return PasswordSetting::kDamaged;
}

bool CheckAdminPassword(const QString& typed) {
    PasswordRecord record;
    if (LoadAdminPassword(AdminPasswordPath(), &record) != PasswordSetting::kPresent) return false;
    return PasswordMatches(record, typed.toUtf8());
}

bool SaveAdminPassword(const QString& path, const QString& password, QString* error) {
    if (!IsAdminPasswordText(password)) {
        *error = QStringLiteral("the administrator password must be exactly six digits (0-9)");
        return false;
    }
    PasswordRecord record;
    if (!MakePasswordRecord(password.toUtf8(), &record)) {
        *error = QStringLiteral("cannot compute the password hash");
        return false;
    }
    const QByteArray target = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // The installed layout's folder comes with the first `sudo keltavo --set-admin-password`;
    // any other folder must already be there.
    const bool systemSetting = dir == paths::kSystemConfigDir;
    if (systemSetting && ::mkdir(dir.constData(), 0755) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(QFile::decodeName(dir), ErrnoText());
        if (errno == EACCES || errno == EPERM) *error += QStringLiteral(" (run it with sudo)");
        return false;
    }
    // Placed beside the target because rename() works only within one file system; mkstemp needs
    // the six X's and overwrites them with the name it picked.
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, ErrnoText());
        if (systemSetting && (errno == EACCES || errno == EPERM))
            *error += QStringLiteral(" (run it with sudo)");
        return false;
    }
    // The mode is set before the content goes in, and fsync comes before the rename so that after
    // a crash the target name does not refer to data that had not reached the disk.
    const bool written = fchmod(fd, ModeFor(dir)) == 0 &&
                         WriteAll(fd, FormatPasswordRecord(record)) && fsync(fd) == 0;
    const QString writeError = ErrnoText();
    if (::close(fd) != 0 || !written) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, writeError);
        ::unlink(temp.constData());
        return false;
    }
    // Until this point the old setting is intact; a reader opening the path sees either the old
    // file or the complete new one.
    if (::rename(temp.constData(), target.constData()) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, ErrnoText());
        ::unlink(temp.constData());
        return false;
    }
    // The rename is only durable once the directory entry is on disk.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace platform
