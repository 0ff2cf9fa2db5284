#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/gbk.h"

namespace {

TEST(Gbk, RoundTripsChineseText) {
    const QString text = QStringLiteral("串口打开失败，请检查设置");
    const QByteArray bytes = gbk::Encode(text);
    EXPECT_EQ(bytes.left(4), QByteArray("\xB4\xAE\xBF\xDA"));
    EXPECT_EQ(gbk::Decode(bytes), text);
    EXPECT_EQ(gbk::Encode(QStringLiteral("COM12")), QByteArray("COM12"));
}

// ASCII skips the converter: every one of its characters, alone and next to a Chinese one (which
// takes the converter), gives the converter's own bytes both ways.
TEST(Gbk, AsciiGivesTheConvertersBytes) {
    for (char16_t u = 0; u < 0x80; ++u) {
        for (const QString& text : {QString(QChar(u)), QString(QChar(u)) + QStringLiteral("设"),
                                    QStringLiteral("COM") + QChar(u) + QStringLiteral("12")}) {
            QStringEncoder encoder("GBK");
            const QByteArray expected = encoder.encode(text);
            ASSERT_FALSE(encoder.hasError()) << int(u);
            EXPECT_EQ(gbk::Encode(text), expected) << int(u);
            QByteArray exact;
            EXPECT_TRUE(gbk::EncodeExact(text, &exact)) << int(u);
            EXPECT_EQ(exact, expected) << int(u);
            QStringDecoder decoder("GBK");
            EXPECT_EQ(gbk::Decode(expected), decoder.decode(expected)) << int(u);
            EXPECT_EQ(gbk::Decode(expected), text) << int(u);
        }
    }
    EXPECT_EQ(gbk::Decode(QByteArray()), QString());
    EXPECT_EQ(gbk::Encode(QString()), QByteArray());
}

TEST(Gbk, ExactEncodingRefusesCharactersWithoutAGbkForm) {
    QByteArray bytes = "unchanged";
    EXPECT_FALSE(gbk::EncodeExact(QStringLiteral("COM😀"), &bytes));
    EXPECT_EQ(bytes, QByteArray("unchanged"));
    EXPECT_EQ(gbk::Encode(QStringLiteral("A😀")), QByteArray("A?"));
    EXPECT_TRUE(gbk::EncodeExact(QStringLiteral("设置"), &bytes));
    EXPECT_EQ(bytes, QByteArray("\xC9\xE8\xD6\xC3"));
}

// A lone surrogate has no GBK form wherever it stands, the end of the text included.
TEST(Gbk, LoneSurrogatesAreCharactersWithoutAGbkForm) {
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDC00));
    for (const QString& text : {QString(high), QStringLiteral("COM") + high,
                                QStringLiteral("COM") + low, high + QStringLiteral("1")}) {
        QByteArray bytes = "unchanged";
        EXPECT_FALSE(gbk::EncodeExact(text, &bytes)) << text.size();
        EXPECT_EQ(bytes, QByteArray("unchanged"));
        EXPECT_EQ(gbk::Encode(text).count('?'), 1) << gbk::Encode(text).toStdString();
    }
    EXPECT_EQ(gbk::Encode(QStringLiteral("COM") + high), QByteArray("COM?"));
}

}  // namespace

// Bytes from a command line or a file: anything that is not UTF-8, or not GBK once decoded, is
// refused and leaves the output alone.
TEST(Gbk, ExactEncodingFromUtf8RefusesWhatCannotBeSent) {
    const struct {
        QByteArray utf8;
        bool converts;
        QByteArray gbk;
    } cases[] = {
        {"SN-0042", true, "SN-0042"},
        {"\xE8\xAE\xBE\xE7\xBD\xAE", true, "\xC9\xE8\xD6\xC3"},  // 设置
        {"", true, ""},
        {"A\xF0\x9F\x98\x80", false, {}},  // an emoji
        {"\xED\xA0\x80", false, {}},       // a surrogate written as UTF-8
        {"\xC0\xAF", false, {}},           // an overlong form
        {"\xFF\xFE", false, {}},           // no UTF-8 at all
        {"SN\xE8\xAE", false, {}},         // cut short at the end
        {"\xC2\xA0", false, {}},           // U+00A0: valid UTF-8, no GBK form
        {"\xE3\x83\xBB", false, {}},       // U+30FB, likewise
    };
    for (const auto& c : cases) {
        QByteArray bytes = "unchanged";
        EXPECT_EQ(gbk::EncodeExactUtf8(c.utf8, &bytes), c.converts) << c.utf8.toHex().constData();
        EXPECT_EQ(bytes, c.converts ? c.gbk : QByteArray("unchanged"))
            << c.utf8.toHex().constData();
    }
}
