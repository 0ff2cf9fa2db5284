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

}  // namespace
