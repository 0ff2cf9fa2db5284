#include "report/record_line.h"

#include <QDir>
#include <QFile>
#include <charconv>
#include <cstdio>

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
    char buffer[400];  // DBL_MAX has 309 integral digits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return QByteArray(buffer, result.ptr - buffer);
}

}  // namespace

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

bool AppendRecordLine(int sequence, const QString& plate, const QString& colour,
                      const QString& verdict, float value, std::time_t now, const QString& dir) {
    const QString name = RecordFileName(now);
    if (name.isEmpty()) return false;
    const QString path = dir.isEmpty() ? name : QDir(dir).filePath(name);
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "a+");
    if (!file) return false;
    const QByteArray line = FormatRecordLine(sequence, plate, colour, verdict, value);
    const bool written = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file) ==
                         static_cast<size_t>(line.size());
    return std::fclose(file) == 0 && written;
}

}  // namespace report
