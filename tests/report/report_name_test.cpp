/*
 * Checks the file name that a report gets from its plate text, a date and an optional copy number.
 * Both tests send a table of inputs through report::ReportFileName with the fixed LocalTime(), so
 * 2016-05-03 stands in each expected name. One table covers replaced characters and empty text,
 * the other the 255-byte limit, where the plate text alone gives way.
 */
#include "report/report_name.h"

#include <gtest/gtest.h>

#include "tests/report/test_dir.h"

namespace {

using report_test::LocalTime;

TEST(ReportName, PlateTextAndDateWithUnsafeCharactersReplaced) {
    const struct {
        // Each replaced character gives exactly one underscore, so "..." becomes three and the
        // fourth in the expected name is the separator before the date.
        QString editText;
        QString expected;
    } cases[] = {
        {QStringLiteral("京A123"), QStringLiteral("京A123_2016-05-03.pdf")},
        {QString(), QStringLiteral("NULL_2016-05-03.pdf")},
        {QStringLiteral("京A 123"), QStringLiteral("京A 123_2016-05-03.pdf")},
        {QStringLiteral("a/b"), QStringLiteral("a_b_2016-05-03.pdf")},
        // Leading dots would hide the report: they become "_", the dots after them stay.
        {QStringLiteral("../../etc/x"), QStringLiteral("___.._etc_x_2016-05-03.pdf")},
        {QStringLiteral("."), QStringLiteral("__2016-05-03.pdf")},
        {QStringLiteral(".."), QStringLiteral("___2016-05-03.pdf")},
        {QStringLiteral("..."), QStringLiteral("____2016-05-03.pdf")},
        {QStringLiteral(".京A"), QStringLiteral("_京A_2016-05-03.pdf")},
        {QStringLiteral("京A."), QStringLiteral("京A._2016-05-03.pdf")},
        {QStringLiteral("_.京A"), QStringLiteral("_.京A_2016-05-03.pdf")},
        {QStringLiteral(" .京A"), QStringLiteral(" .京A_2016-05-03.pdf")},
        {QStringLiteral("京\tA\n1") + QChar(0) + QChar(0x7F) + QChar(0x85),
         QStringLiteral("京_A_1____2016-05-03.pdf")},
        {QStringLiteral("a\\b:c"), QStringLiteral("a\\b:c_2016-05-03.pdf")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::ReportFileName(c.editText, LocalTime()), c.expected) << c.editText;
    }
}

TEST(ReportName, LongTextIsCutAtACharacterBoundaryToFit255Bytes) {
    const QString suffix = QStringLiteral("_2016-05-03.pdf");  // 15 bytes
    // The suffix leaves 255 - 15 = 240 bytes for the text: 240 letters stay whole and 241 lose
    // one.
    const struct {
        QString editText;
        QString expectedStart;
    } cases[] = {
        // 3-byte characters: 80 of them fill the 240 bytes left exactly.
        {QString(300, QChar(0x4EAC)), QString(80, QChar(0x4EAC))},
        // 4-byte characters after one byte: 59 of them (237 bytes) fit, a 60th would not.
        {QStringLiteral("a") + QString::fromUtf8("😀").repeated(100),
         QStringLiteral("a") + QString::fromUtf8("😀").repeated(59)},
        {QString(240, QLatin1Char('x')), QString(240, QLatin1Char('x'))},
        {QString(241, QLatin1Char('x')), QString(240, QLatin1Char('x'))},
    };
    for (const auto& c : cases) {
        const QString name = report::ReportFileName(c.editText, LocalTime());
        EXPECT_EQ(name, c.expectedStart + suffix);
        // The limit counts UTF-8 bytes, not QChars: 80 of the 3-byte characters are 80 QChars but
        // 240 bytes.
        EXPECT_LE(name.toUtf8().size(), 255);
    }
    // A later copy's number takes its room from the text, never from the limit.
    const QString copy = report::ReportFileName(QString(300, QLatin1Char('x')), LocalTime(), 12);
    // " (12)" adds 5 bytes to the suffix, which leaves 255 - 20 = 235 for the text.
    EXPECT_EQ(copy, QString(235, QLatin1Char('x')) + QStringLiteral("_2016-05-03 (12).pdf"));
    EXPECT_EQ(report::ReportFileName(QString(), LocalTime(), 2),
              QStringLiteral("NULL_2016-05-03 (2).pdf"));
}

}  // namespace
