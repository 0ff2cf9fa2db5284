/*
 * Checks how typed text becomes a 16-bit count of tenths: first the parse to long double, then the
 * product cut to its low 16 bits, then both in one call that also reports text that is no number.
 * Tables hold the edge cases of each stage, while two loops send long runs of typed numbers
 * through parse and product together. A refused text must leave the output untouched, so the table
 * tests preset it to a value that no accepted case yields. One test changes the process's C locale
 * and has to put it back for the tests after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/message.h"
#include "platform/number.h"
#include "platform/number_entry.h"

namespace {

// The value counts only where ok is true; refused texts carry a 0 that is not compared.
struct ParseCase {
    const char* text;
    bool ok;
    long double value;
};

TEST(StrToFloat, AcceptsTheDecimalGrammarOnly) {
    // Blanks are allowed around a number but not inside it, and a tab is not a blank here.
    // Overflow is refused while underflow gives 0. The 1e4000 row needs a long double with more
    // range than double.
    const ParseCase cases[] = {
        {"12.34", true, 12.34L},
        {"0", true, 0.0L},
        {"-1", true, -1.0L},
        {"+2.5", true, 2.5L},
        {"  80  ", true, 80.0L},
        {"1.", true, 1.0L},
        {".5", true, 0.5L},
        {"-.5", true, -0.5L},
        {"1e3", true, 1000.0L},
        {"1E+3", true, 1000.0L},
        {"25e-1", true, 2.5L},
        {"007", true, 7.0L},
        {"1e4000", true, 1e4000L},  // beyond double, inside extended
        {"1e-5000", true, 0.0L},    // underflow is no error
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"1,5", false, 0},
        {"1,000", false, 0},
        {"1.2.3", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"e5", false, 0},
        {"12 3", false, 0},
        {"12a", false, 0},
        {"\t12", false, 0},
        {"INF", false, 0},
        {"-inf", false, 0},
        {"NAN", false, 0},
        {"0x10", false, 0},
        {"1e5000", false, 0},
        {"-1e5000", false, 0},
        {"１２", false, 0},  // full-width digits
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        long double value = 42.0L;
        EXPECT_EQ(StrToFloat(QString::fromUtf8(c.text), &value), c.ok);
        if (c.ok) {
            // Exact equality is meant: the parse must give the same long double as the compiler
            // gives for the literal.
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, 42.0L) << "a failed conversion leaves the output alone";
        }
    }
}

TEST(StrToFloat, DoesNotDependOnTheCLocale) {
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    const std::string saved = previous ? previous : "C";
    // The second locale is tried only if the first is missing. If both fail, nothing has changed,
    // so skipping needs no restore.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    long double value = 0;
    EXPECT_TRUE(StrToFloat(QStringLiteral("12.5"), &value));
    EXPECT_EQ(value, 12.5L);
    EXPECT_FALSE(StrToFloat(QStringLiteral("12,5"), &value));
    // The checks above are EXPECT and not ASSERT so that a failure still reaches this line.
    setlocale(LC_NUMERIC, saved.c_str());
}

struct TenthsCase {
    long double value;
    uint16_t tenths;
};

// Negative counts wrap as two's complement: -1.0 is -10 tenths, and 65536 - 10 is 0xFFF6. Large
// ones lose their upper bits: 6553.7 is 65537 tenths, which leaves 1. Infinity, NaN and a product
// that overflows give 0.
TEST(ToTenths, TruncatesTowardZeroAndKeepsTheLow16Bits) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const TenthsCase cases[] = {
        {12.34L, 123},
        {80.0L, 800},
        {120.5L, 1205},
        {0.0L, 0},
        {-0.0L, 0},
        {0.09L, 0},
        {-0.09L, 0},  // truncation toward zero, not down
        {-0.1L, 0xFFFF},
        {-1.0L, 0xFFF6},
        {-12.34L, static_cast<uint16_t>(-123)},
        {3276.7L, 0x7FFF},
        {3276.8L, 0x8000},
        {6553.5L, 0xFFFF},
        {6553.6L, 0x0000},
        {6553.7L, 0x0001},
        {-6553.6L, 0x0000},
        {100000.5L, static_cast<uint16_t>(1000005)},
        {429496729.5L, 0xFFFF},                                // 2^32 - 1 tenths: beyond 32-bit int
        {6553600000.5L, 5},                                    // 65536000005 tenths
        {1e30L, 0},                                            // 10^31 is a multiple of 2^16
        {std::ldexp(1.0L, 70) + std::ldexp(1.0L, 10), 10240},  // (2^70 + 2^10) x 10 mod 2^16
        {inf, 0},
        {-inf, 0},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
        {std::numeric_limits<long double>::max(), 0},  // x 10 overflows
    };
    for (const TenthsCase& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(platform::ToTenths(c.value), c.tenths);
    }
}

// What the operator types goes through the parse and the product in extended precision; a
// detour through double would turn 0.3 into 2 tenths.
TEST(ToTenths, EveryTypedTenthGivesItsOwnCount) {
    // Covers each count that 16 bits can hold: n = 3 is typed as 0.3 and 65535 as 6553.5.
    for (int n = 0; n <= 65535; ++n) {
        const QString text = QStringLiteral("%1.%2").arg(n / 10).arg(n % 10);
        long double value = 0;
        ASSERT_TRUE(StrToFloat(text, &value)) << text.toStdString();
        ASSERT_EQ(platform::ToTenths(value), n) << text.toStdString();
        // The same digits with a minus must give the complement, so -0.1 gives 0xFFFF, and -0.0
        // still gives 0.
        ASSERT_TRUE(StrToFloat(u'-' + text, &value));
        ASSERT_EQ(platform::ToTenths(value), static_cast<uint16_t>(-n))
            << "-" << text.toStdString();
    }
}

TEST(ToTenths, HundredthsAreCutNotRounded) {
    // Steps of 7 keep the run short yet reach every pair of decimals, as 7 and 100 share no
    // factor. The bound keeps m / 10 within 65535.
    for (int m = 0; m <= 655359; m += 7) {
        // The decimals are padded to two digits, so m = 7 becomes 0.07 and must give 0 tenths;
        // unpadded it would read as seven tenths.
        const QString text =
            QStringLiteral("%1.%2").arg(m / 100).arg(m % 100, 2, 10, QLatin1Char('0'));
        long double value = 0;
        ASSERT_TRUE(StrToFloat(text, &value));
        ASSERT_EQ(platform::ToTenths(value), m / 10) << text.toStdString();
    }
}

struct TextCase {
    const char* text;
    bool ok;
    uint16_t tenths;
};

TEST(TenthsFromText, ReportsTextsThatAreNoNumberAndLeavesTheOutputAlone) {
    const TextCase cases[] = {
        {"12.34", true, 123}, {" 0.3 ", true, 3},   {"-1", true, 0xFFF6},
        {"6553.6", true, 0},  {"abc", false, 0},    {"", false, 0},
        {"1,5", false, 0},    {"1e5000", false, 0}, {"十二", false, 0},
    };
    for (const TextCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        // A fresh recorder for each case, so the messages compared below come from this text
        // alone.
        platform::MessageRecorder messages;
        uint16_t tenths = 0xABCD;
        EXPECT_EQ(platform::TenthsFromText(text, &tenths), c.ok);
        if (c.ok) {
            EXPECT_EQ(tenths, c.tenths);
            EXPECT_TRUE(messages.Texts().isEmpty());
        } else {
            EXPECT_EQ(tenths, 0xABCD);
            // Exactly one message, quoting the text even when it is empty.
            EXPECT_EQ(messages.Texts(),
                      QStringList{QStringLiteral("“") + text + QStringLiteral("”不是有效的数值")});
        }
    }
}

TEST(TenthsFromText, NamesTheTextAsTyped) {
    // The blank inside makes the text no number. Its outer blank and its %1 must come through
    // unchanged, so the text may not be trimmed or taken for a placeholder.
    platform::MessageRecorder messages;
    uint16_t tenths = 0;
    EXPECT_FALSE(platform::TenthsFromText(QStringLiteral(" 12 3 %1"), &tenths));
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("“ 12 3 %1”不是有效的数值")});
}

}  // namespace
