#pragma once
// The administrator password: six ASCII digits, never kept in clear. The setting file beside the
// program (apart from Config.ini, so an installation can make it read-only) holds a salted,
// slow hash and names its own algorithm and work factor:
//
//   algorithm = PBKDF2-HMAC-SHA256
//   iterations = 200000
//   salt = <hex>
//   hash = <hex, 32 bytes>
//
// Lines starting with '#' are comments. The hash is taken over the password's UTF-8 bytes.

#include <QByteArray>
#include <QString>

namespace platform {

inline constexpr int kPasswordIterations = 200000;
// A record outside this band is refused: too few make guessing cheap, too many would let a
// planted file freeze the window on every attempt (one attempt stays under about 0.5 s).
inline constexpr int kMinPasswordIterations = 100000;
inline constexpr int kMaxPasswordIterations = 1000000;
inline constexpr int kPasswordSaltBytes = 16;

struct PasswordRecord {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

enum class PasswordSetting { kMissing, kDamaged, kPresent };

// admin.key: beside a portable program, /etc/keltavo/admin.key when installed.
QString AdminPasswordPath();

// Exactly six characters, each 0-9.
bool IsAdminPasswordText(const QString& text);

// A fresh random salt; false when the random source or the hash fails.
bool MakePasswordRecord(const QByteArray& password, PasswordRecord* record,
                        int iterations = kPasswordIterations);
QByteArray FormatPasswordRecord(const PasswordRecord& record);
// false for anything but a complete, well-formed record of the one known algorithm, with the
// reason in *why when given.
bool ParsePasswordRecord(const QByteArray& text, PasswordRecord* record, QString* why = nullptr);
// Constant-time comparison of the hash of `typed` with the record's.
bool PasswordMatches(const PasswordRecord& record, const QByteArray& typed);

// kDamaged for a file that is not a regular file of a few lines, is writable by group or others,
// is owned by neither root nor this user, or does not parse. The reason goes to *why when given
// (the caller says it); without it, once on stderr.
PasswordSetting LoadAdminPassword(const QString& path, PasswordRecord* record,
                                  QString* why = nullptr);

// Whole-text equality with the stored password; false whenever no usable setting exists.
bool CheckAdminPassword(const QString& typed);

// Hashes a six-digit password and replaces the setting file in one rename: mode 0600, or 0644
// when root writes it into a folder owned by root.
// false with a reason in *error when the text is refused or the file cannot be written.
bool SaveAdminPassword(const QString& path, const QString& password, QString* error);

}  // namespace platform
