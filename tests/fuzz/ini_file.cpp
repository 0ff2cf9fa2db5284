// The INI reader and writer on arbitrary file contents: a write that succeeds reads back, leaves
// every other key as it was and a failed one leaves the file untouched.
//
// Input: file length (2 bytes), the file's bytes, then UTF-16 texts split at U+FFFF: section,
// key, value, and the section and key of a second entry to watch.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "platform/ini_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

std::unique_ptr<QTemporaryDir> folder;

const QString kDefault = QStringLiteral("\u0001default");

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

QString Trimmed(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && IsBlank(text[from])) ++from;
    while (to > from && IsBlank(text[to - 1])) --to;
    return text.mid(from, to - from);
}

// What a reader gives back for a value as written: trimmed, one pair of quotes off.
QString AsRead(const QString& value) {
    const QString t = Trimmed(value);
    if (t.size() >= 2 && t.front() == t.back() && (t.front() == u'"' || t.front() == u'\''))
        return t.mid(1, t.size() - 2);
    return t;
}

bool SameName(const QString& a, const QString& b) {
    return Trimmed(a).compare(Trimmed(b), Qt::CaseInsensitive) == 0;
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

}  // namespace

KELTAVO_FUZZ_INIT(ini_file) {
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                             QStringLiteral("/keltavo-fuzz-ini-XXXXXX"));
    FUZZ_CHECK(folder->isValid());
}

KELTAVO_FUZZ_TARGET(ini_file) {
    fuzz::ByteReader in(data, size);
    const uint16_t length = in.U16() % 2048;
    const std::vector<uint8_t> fileBytes = in.Take(length);
    const std::vector<uint8_t> rest = in.Rest();
    const QStringList texts = fuzz::Utf16Parts(rest.data(), rest.size(), 5);
    const QString &section = texts[0], &key = texts[1], &value = texts[2];
    const QString &otherSection = texts[3], &otherKey = texts[4];

    const QString path = folder->filePath(QStringLiteral("Config.ini"));
    const QByteArray before(reinterpret_cast<const char*>(fileBytes.data()),
                            static_cast<qsizetype>(fileBytes.size()));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(before) == before.size());
    }

    const QString otherBefore = platform::ReadString(path, otherSection, otherKey, kDefault);
    (void)platform::ReadString(path, section, key, kDefault);

    const bool written = platform::WriteString(path, section, key, value);
    const QByteArray after = Contents(path);
    if (!written) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    // Names as the program uses them, without blanks around them, read back what was written.
    if (section == Trimmed(section) && key == Trimmed(key))
        FUZZ_CHECK(platform::ReadString(path, section, key, kDefault) == AsRead(value));
    if (!(SameName(section, otherSection) && SameName(key, otherKey)))
        FUZZ_CHECK(platform::ReadString(path, otherSection, otherKey, kDefault) == otherBefore);

    // Writing the same again changes nothing (a value's leading blanks add to those kept).
    FUZZ_CHECK(platform::WriteString(path, section, key, value));
    if (section == Trimmed(section) && key == Trimmed(key) && !value.startsWith(u' ') &&
        !value.startsWith(u'\t'))
        FUZZ_CHECK(Contents(path) == after);
    return 0;
}
