/*
 * Builds a report's file name from free text, a local date and a copy number. ReportFileName makes
 * the suffix first, so that date, number and extension stay whole, and SafeComponent then fits the
 * cleaned text into the bytes left over.
 */
#include "report/report_name.h"

#include <QList>
#include <QStringView>

namespace report {

namespace {

constexpr qsizetype kMaxNameBytes = 255;

qsizetype Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

QString SafeComponent(const QString& text, qsizetype maxBytes) {
    QString safe;
    qsizetype bytes = 0;
    bool leading = true;
    // Walks code points, not QChars, so that a cut never splits a surrogate pair.
    for (char32_t c : QStringView(text).toUcs4()) {
        // Leading dots would hide the report (and "." or ".." name no file at all).
        leading = leading && c == '.';
        if (leading) c = '_';
        if (c == '/' || QChar::category(c) == QChar::Other_Control) c = '_';
        // A lone surrogate is written as U+FFFD (3 bytes) by the UTF-8 encoder.
        const qsizetype length = QChar::isSurrogate(c) ? 3 : Utf8Length(c);
        // A suffix such as "_2024-05-01.pdf" takes 15 of the 255 bytes; the 240 left hold 80
        // characters of three bytes each.
        if (bytes + length > maxBytes) break;
        bytes += length;
        safe += QStringView(QChar::fromUcs4(c));
    }
    return safe;
}

}  // namespace

QString ReportDate(std::time_t now) {
    std::tm local{};
    if (!localtime_r(&now, &local)) return {};
    char date[100] = {};
    if (std::strftime(date, sizeof date, "%Y-%m-%d", &local) == 0) return {};
    return QString::fromLatin1(date);
}

QString ReportFileName(const QString& editText, std::time_t now, int copy) {
    const QString number = copy > 1 ? QStringLiteral(" (%1)").arg(copy) : QString();
    const QString suffix = QStringLiteral("_") + ReportDate(now) + number + QStringLiteral(".pdf");
    if (editText.isEmpty()) return QStringLiteral("NULL") + suffix;
    return SafeComponent(editText, kMaxNameBytes - suffix.toUtf8().size()) + suffix;
}

}  // namespace report
