#pragma once
// INI files as the original platform reads and writes them, so that hand-edited files keep
// working and survive our writes:
//  - section and key names compare case-insensitively; the first matching section and, inside
//    it, the first matching key count;
//  - a value is trimmed of blanks and loses one pair of matching surrounding quotes ('…' or "…");
//    backslashes and everything else are taken literally (no escapes, no trailing comments);
//  - lines starting with ';' are comments; CR LF and LF line ends are both read;
//  - bytes are GBK (unless the caller reads a file of its own as UTF-8).
// A write changes only the key's own line (or adds one) and keeps every other byte.
// A path that holds anything but a regular file of at most 1 MiB (a FIFO, a device, a folder, an
// unreadable or bigger file) reads as a missing file, says so once on stderr, and is never
// written.

#include <QByteArray>
#include <QString>

namespace platform {

// The original's files are GBK; a file of our own that it never reads may be UTF-8.
enum class IniEncoding { kGbk, kUtf8 };

// def when the file, the section or the key is missing; "" for a key with an empty value.
QString ReadString(const QString& path, const QString& section, const QString& key,
                   const QString& def, IniEncoding encoding = IniEncoding::kGbk);

// The same from a file's bytes already read, so that what was checked is what is read.
QString ReadStringFrom(const QByteArray& bytes, const QString& section, const QString& key,
                       const QString& def, IniEncoding encoding = IniEncoding::kGbk);

// Replaces the key's value in place, adds the key at the end of its section, adds the section
// at the end of the file, or creates the file. The new contents replace the old file in one
// rename, so a failed write leaves the old file as it was. false when the file cannot be read
// or written, or when the name or value cannot be stored faithfully (line breaks, a '=' in the
// key, a ']' in the section, characters without a GBK form); then *reason (when given) says why
// in the operator's words ("没有权限", "磁盘已满", ...).
bool WriteString(const QString& path, const QString& section, const QString& key,
                 const QString& value, QString* reason = nullptr);

}  // namespace platform
