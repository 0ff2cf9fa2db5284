/*
 * Checks how the text of a list item becomes a number, an int for sequences and a float for
 * values. Both parsers take the number at the start of the text, ignore what follows and give 0
 * when there is none. Tables pair each text with its expected result, up to numbers far outside
 * the range of the type.
 */
#include "report/list_items.h"

#include "tests/report/test_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ReportListItems, SequenceParsesLikeAtolAndNeverOverflows) {
    const struct {
        const char* item;
        int expected;
    } cases[] = {
        {"12", 12},
        {"  7", 7},
        {"-3", -3},
        {"+4", 4},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"2147483647", std::numeric_limits<int>::max()},
        {"99999999999999999999999", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"-99999999999999999999999", std::numeric_limits<int>::min()},
        {"京12", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::ParseSequenceItem(QString::fromUtf8(c.item)), c.expected) << c.item;
    }
}

TEST(ReportListItems, ValueParsesWithADotWhateverTheText) {
    const struct {
        const char* item;
        float expected;
    } cases[] = {
        {"123.4", 123.4f},  {"-12.3", -12.3f}, {" 5.5", 5.5f}, {"+0.5", 0.5f}, {"7", 7.0f},
        {"12.3abc", 12.3f}, {"12,3", 12.0f},   {"abc", 0.0f},  {"", 0.0f},     {"1e-999", 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::ParseValueItem(QString::fromUtf8(c.item)), c.expected) << c.item;
    }
    // Beyond float's range: an infinity, not undefined narrowing.
    EXPECT_EQ(report::ParseValueItem(QStringLiteral("1e50")),
              std::numeric_limits<float>::infinity());
    // 1e50 still fits a double and overflows on the way to float, while 1e999 is already too large
    // for a double; both have to end at infinity.
    EXPECT_EQ(report::ParseValueItem(QStringLiteral("-1e999")),
              -std::numeric_limits<float>::infinity());
}

// Out of double's range, the size of the number decides, not whether its exponent has a minus.
TEST(ReportListItems, ValueOutOfRangeByItsSizeAndOneSignOnly) {
    // The sign of the exponent misleads here: 1 with 400 zeros and e-5 is 1e395, still too large
    // for a double, while 0. with 400 zeros and a 1 is 1e-401 without any exponent.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        QString item;
        float expected;
    } cases[] = {
        {QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1"), 0.0f},
        {QStringLiteral("-0.") + QString(400, u'0') + QStringLiteral("1"), 0.0f},
        {QStringLiteral("1") + QString(400, u'0') + QStringLiteral("e-5"), inf},
        {QStringLiteral("-1") + QString(400, u'0') + QStringLiteral(".5"), -inf},
        {QStringLiteral("1e-400"), 0.0f},
        {QStringLiteral("--1"), 0.0f},
        {QStringLiteral("+-1"), 0.0f},
        {QStringLiteral("-+1"), 0.0f},
    };
    for (const auto& c : cases) {
        // Zero and minus zero compare equal, so the sign of a vanished negative number is left
        // open.
        EXPECT_EQ(report::ParseValueItem(c.item), c.expected) << c.item.left(12).toStdString();
    }
}

}  // namespace
