#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace {

TEST(Gbk, RoundTripsChineseText) {
    const QString text = QStringLiteral("串口打开失败，请检查设置");
    const QByteArray bytes = gbk::Encode(text);
    EXPECT_EQ(bytes.left(4), QByteArray("\xB4\xAE\xBF\xDA"));
    EXPECT_EQ(gbk::Decode(bytes), text);
    EXPECT_EQ(gbk::Encode(QStringLiteral("COM12")), QByteArray("COM12"));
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
