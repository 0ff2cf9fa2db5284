// The texts the records and reports are made of, from arbitrary row texts: the record line, the
// report's file name, the GBK conversion and the numbers read back from the list items.
//
// Input: sequence (4 bytes), value (float, 4 bytes), time (8 bytes), then UTF-16 texts split at
// U+FFFF: plate, colour, verdict, edit text.

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/gbk.h"
#include "report/list_items.h"
#include "report/record_line.h"
#include "report/report_name.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// printf itself, in the C locale whatever the process has, is the reference for the line.
QByteArray PrintfLine(int sequence, const QString& plate, const QString& colour,
                      const QString& verdict, float value) {
    const QByteArray p = gbk::Encode(plate.isEmpty() ? QStringLiteral("空") : plate);
    const QByteArray c = gbk::Encode(colour);
    const QByteArray v = gbk::Encode(verdict);
    const locale_t previous = uselocale(CLocale());
    const int n = std::snprintf(nullptr, 0, "%d\t%s\t%s\t%.1f\t%s\n", sequence, p.constData(),
                                c.constData(), static_cast<double>(value), v.constData());
    QByteArray line(n, '\0');
    std::snprintf(line.data(), static_cast<size_t>(n) + 1, "%d\t%s\t%s\t%.1f\t%s\n", sequence,
                  p.constData(), c.constData(), static_cast<double>(value), v.constData());
    uselocale(previous);
    return line;
}

void CheckRecordLine(int sequence, const QString& plate, const QString& colour,
                     const QString& verdict, float value) {
    const QByteArray line = report::FormatRecordLine(sequence, plate, colour, verdict, value);
    FUZZ_CHECK(line == PrintfLine(sequence, plate, colour, verdict, value));
    FUZZ_CHECK(!line.contains('\0') && line.endsWith('\n'));
}

void CheckReportName(const QString& text, std::time_t now) {
    const QString name = report::ReportFileName(text, now);
    const QString suffix = QStringLiteral("_") + report::ReportDate(now) + QStringLiteral(".pdf");
    FUZZ_CHECK(name.endsWith(suffix));
    const QString stem = name.left(name.size() - suffix.size());
    FUZZ_CHECK(stem != QStringLiteral(".") && stem != QStringLiteral(".."));
    FUZZ_CHECK(QFile::encodeName(name).size() <= 255);
    for (char32_t c : QStringView(name).toUcs4()) {
        FUZZ_CHECK(c != '/' && c != 0);
        FUZZ_CHECK(QChar::category(c) != QChar::Other_Control);
    }
    if (text.isEmpty()) {
        FUZZ_CHECK(stem == QStringLiteral("NULL"));
        return;
    }
    FUZZ_CHECK(!stem.isEmpty());
    // Never a hidden file.
    FUZZ_CHECK(!stem.startsWith(u'.'));
    // A text with nothing to replace that fits is kept as it is.
    bool plain = !text.startsWith(u'.');
    for (QChar c : text)
        plain = plain && c != u'/' && !c.isSurrogate() && c.category() != QChar::Other_Control;
    if (plain && QFile::encodeName(text + suffix).size() <= 255) FUZZ_CHECK(stem == text);
}

void CheckGbk(const QString& text) {
    QByteArray exact = "untouched";
    if (gbk::EncodeExact(text, &exact)) {
        FUZZ_CHECK(exact == gbk::Encode(text));
        // The INI writer relies on this: what encodes exactly reads back as written.
        FUZZ_CHECK(gbk::Decode(exact) == text);
    } else {
        FUZZ_CHECK(exact == "untouched");
    }
    const QByteArray bytes = text.toLatin1();
    FUZZ_CHECK(gbk::Decode(bytes).size() <= bytes.size());
}

bool DecimalOnly(const QByteArray& bytes) {
    for (char c : bytes)
        if (!std::strchr(" \t\n\v\f\r+-.0123456789eE", c) || c == '\0') return false;
    return true;
}

// The list items: the C library's reading of the same text, clamped as documented.
void CheckListItems(const QString& item) {
    const QByteArray latin1 = item.toLatin1();
    const long long wide = strtoll_l(latin1.constData(), nullptr, 10, CLocale());
    const int expected = wide > INT_MAX   ? INT_MAX
                         : wide < INT_MIN ? INT_MIN
                                          : static_cast<int>(wide);
    FUZZ_CHECK(report::ParseSequenceItem(item) == expected);

    const float value = report::ParseValueItem(item);
    if (!DecimalOnly(latin1)) return;
    const double reference = strtod_l(latin1.constData(), nullptr, CLocale());
    const float narrowed =
        std::fabs(reference) > std::numeric_limits<float>::max()
            ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(reference))
            : static_cast<float>(reference);
    FUZZ_CHECK(value == narrowed);
}

}  // namespace

KELTAVO_FUZZ_TARGET(report_text) {
    fuzz::ByteReader in(data, size);
    const auto sequence = static_cast<int>(in.U16() | (static_cast<uint32_t>(in.U16()) << 16));
    const uint32_t valueBits = in.U16() | (static_cast<uint32_t>(in.U16()) << 16);
    float value = 0;
    std::memcpy(&value, &valueBits, sizeof value);
    uint64_t timeBits = 0;
    for (int i = 0; i < 4; ++i) timeBits |= static_cast<uint64_t>(in.U16()) << (16 * i);
    // Mostly times of this era; now and then any 64-bit time at all.
    const auto now =
        static_cast<std::time_t>((timeBits >> 63) ? static_cast<int64_t>(timeBits)
                                                  : static_cast<int64_t>(timeBits % 4102444800));

    const std::vector<uint8_t> rest = in.Rest();
    const QStringList texts = fuzz::Utf16Parts(rest.data(), rest.size(), 4);

    CheckRecordLine(sequence, texts[0], texts[1], texts[2], value);
    CheckReportName(texts[3], now);
    for (const QString& text : texts) {
        CheckGbk(text);
        CheckListItems(text);
    }
    return 0;
}
