#include "platform/ini_file.h"

#include <QSaveFile>
#include <cerrno>
#include <vector>

#include "platform/error_text.h"
#include "platform/gbk.h"
#include "platform/settings_file.h"

namespace platform {
namespace {

enum class LineKind { Other, Comment, Section, Key };

struct Line {
    qsizetype begin = 0;  // first byte
    qsizetype end = 0;    // one past the last byte before the line end
    qsizetype next = 0;   // one past the line end
    LineKind kind = LineKind::Other;
    QString name;   // section or key name
    QString value;  // raw value, trimmed
};

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

QString TrimBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && IsBlank(text[from])) ++from;
    while (to > from && IsBlank(text[to - 1])) --to;
    return text.mid(from, to - from);
}

// Lines are split on bytes: LF never occurs inside a GBK character. Everything else is decided
// on decoded text, since '[' and ']' can be the second byte of a GBK character.
std::vector<Line> Parse(const QByteArray& bytes, IniEncoding encoding = IniEncoding::kGbk) {
    std::vector<Line> lines;
    qsizetype pos = 0;
    // A UTF-8 byte order mark from an editor would otherwise hide the first section.
    if (bytes.startsWith("\xEF\xBB\xBF")) pos = 3;
    while (pos < bytes.size()) {
        Line line;
        line.begin = pos;
        qsizetype lf = bytes.indexOf('\n', pos);
        line.next = lf < 0 ? bytes.size() : lf + 1;
        line.end = lf < 0 ? bytes.size() : lf;
        if (line.end > line.begin && bytes[line.end - 1] == '\r') --line.end;
        pos = line.next;

        const QByteArray raw = bytes.mid(line.begin, line.end - line.begin);
        const QString text =
            TrimBlanks(encoding == IniEncoding::kUtf8 ? QString::fromUtf8(raw) : gbk::Decode(raw));
        if (text.startsWith(u';')) {
            line.kind = LineKind::Comment;
        } else if (text.startsWith(u'[')) {
            const qsizetype close = text.indexOf(u']');
            if (close > 0) {
                line.kind = LineKind::Section;
                line.name = TrimBlanks(text.mid(1, close - 1));
            }
        } else {
            const qsizetype equals = text.indexOf(u'=');
            if (equals >= 0) {
                line.name = TrimBlanks(text.left(equals));
                line.value = TrimBlanks(text.mid(equals + 1));
                if (!line.name.isEmpty()) line.kind = LineKind::Key;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Location {
    int section = -1;  // index of the section line
    int lastKey = -1;  // last key line of that section, or the section line itself
    int key = -1;      // the key's line
};

Location Find(const std::vector<Line>& lines, const QString& section, const QString& key) {
    Location at;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            if (at.section >= 0) break;  // only the first section of that name counts
            if (SameName(line.name, section)) at.section = at.lastKey = i;
        } else if (at.section >= 0 && line.kind == LineKind::Key) {
            at.lastKey = i;
            if (at.key < 0 && SameName(line.name, key)) at.key = i;
        }
    }
    return at;
}

QString Unquote(const QString& value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\'')) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

// false for a file that is there but must not be used: unreadable, not a regular file, too big;
// then *why says so in the operator's words.
bool ReadAll(const QString& path, QByteArray* bytes, bool* exists, QString* why = nullptr) {
    SettingsFile file = ReadSettingsFile(path);
    *exists = file.state != SettingsFileState::kMissing;
    if (file.state == SettingsFileState::kRefused) {
        WarnOnceAbout(
            path,
            QStringLiteral("ignoring %1 (%2); using the default settings").arg(path, file.reason));
        if (why != nullptr)
            *why = file.error != 0 ? FileErrorText(file.error) : QStringLiteral("不是普通文件");
        return false;
    }
    *bytes = std::move(file.bytes);
    return true;
}

bool HasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
}

// What the reader would not give back as written is refused rather than stored wrongly.
bool Storable(const QString& section, const QString& key, const QString& value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (TrimBlanks(section).isEmpty() || section.contains(u']')) return false;
    const QString trimmedKey = TrimBlanks(key);
    if (trimmedKey.isEmpty() || key.contains(u'=')) return false;
    return !trimmedKey.startsWith(u';') && !trimmedKey.startsWith(u'[');
}

QByteArray LineEnding(const QByteArray& bytes) {
    const qsizetype lf = bytes.indexOf('\n');
    if (lf > 0 && bytes[lf - 1] == '\r') return "\r\n";
    if (lf >= 0) return "\n";
    return "\r\n";  // what the original platform writes
}

}  // namespace

QString ReadString(const QString& path, const QString& section, const QString& key,
                   const QString& def, IniEncoding encoding) {
    QByteArray bytes;
    bool exists = false;
    if (!ReadAll(path, &bytes, &exists) || !exists) return def;
    return ReadStringFrom(bytes, section, key, def, encoding);
}

QString ReadStringFrom(const QByteArray& bytes, const QString& section, const QString& key,
                       const QString& def, IniEncoding encoding) {
    const std::vector<Line> lines = Parse(bytes, encoding);
    const Location at = Find(lines, section, key);
    if (at.key < 0) return def;
    return Unquote(lines[at.key].value);
}

namespace {

bool WriteOrSayWhy(const QString& path, const QString& section, const QString& key,
                   const QString& value, QString* why) {
    *why = QStringLiteral("内容无法按原样写入 INI 文件");
    if (!Storable(section, key, value)) return false;
    QByteArray sectionBytes;
    QByteArray keyBytes;
    QByteArray valueBytes;
    if (!gbk::EncodeExact(TrimBlanks(section), &sectionBytes) ||
        !gbk::EncodeExact(TrimBlanks(key), &keyBytes) || !gbk::EncodeExact(value, &valueBytes)) {
        return false;
    }

    QByteArray old;
    bool exists = false;
    // A file we cannot read must not be replaced by one holding just this key.
    if (!ReadAll(path, &old, &exists, why)) return false;

    const std::vector<Line> lines = Parse(old);
    const Location at = Find(lines, section, key);
    const QByteArray eol = LineEnding(old);
    QByteArray out;

    if (at.key >= 0) {
        // Keep the line's own spelling and spacing up to the value. '=' is never part of a
        // two-byte GBK character, so the first '=' byte is the separator.
        const Line& line = lines[at.key];
        qsizetype valueStart = old.indexOf('=', line.begin) + 1;
        while (valueStart < line.end && (old[valueStart] == ' ' || old[valueStart] == '\t'))
            ++valueStart;
        out = old.left(valueStart) + valueBytes + old.mid(line.end);
    } else if (at.section >= 0) {
        const Line& after = lines[at.lastKey];
        // Only a line feed ends a line: a last line that stops at a bare CR has none.
        const bool ended = after.next > after.begin && old[after.next - 1] == '\n';
        out = old.left(after.next);
        if (!ended) out += eol;
        out += keyBytes + '=' + valueBytes + eol + old.mid(after.next);
    } else {
        out = old;
        if (!out.isEmpty() && !out.endsWith('\n')) out += eol;
        out += '[' + sectionBytes + ']' + eol + keyBytes + '=' + valueBytes + eol;
    }

    // Unbuffered, and the size checked before the rename: a buffered QSaveFile reports
    // success for a file cut short by a full disk or a size limit.
    // errno is read right after the call that failed; EIO where that call left none.
    const auto failed = [why] {
        *why = FileErrorText(errno != 0 ? errno : EIO);
        return false;
    };
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failed();
    if (file.write(out) != out.size() || !file.flush()) {
        const bool result = failed();
        file.cancelWriting();
        return result;
    }
    if (file.size() != out.size()) {
        file.cancelWriting();
        *why = FileErrorText(ENOSPC);
        return false;
    }
    if (!file.commit()) return failed();
    return true;
}

}  // namespace

bool WriteString(const QString& path, const QString& section, const QString& key,
                 const QString& value, QString* reason) {
    QString why;
    const bool written = WriteOrSayWhy(path, section, key, value, &why);
    if (reason != nullptr) *reason = written ? QString() : why;
    return written;
}

}  // namespace platform
