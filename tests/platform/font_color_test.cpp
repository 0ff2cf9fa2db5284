/*
 * Checks the TColor numbers and how a label's font color is set, read back and painted. The first
 * tests compare numbers and palette entries; the last one renders labels and counts pixels by hue,
 * because a correct palette does not prove that the text is drawn in it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "platform/font_color.h"
#include "tests/support/test_output_qt.h"

namespace {

// The lowest byte is red and the third is blue, the reverse of the usual RGB order: 0x123456 gives
// red 0x56, green 0x34 and blue 0x12.
TEST(TColor, HasTheOriginalValues) {
    EXPECT_EQ(clGreen, 0x8000);
    EXPECT_EQ(clRed, 0xFF);
    EXPECT_EQ(platform::ToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(platform::ToQColor(clGreen), QColor(0, 128, 0));
    EXPECT_EQ(platform::ToQColor(0x123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(platform::FromQColor(QColor(0x56, 0x34, 0x12)), 0x123456);
}

TEST(FontColor, ReadsBackExactlyWhatWasWritten) {
    QLabel label(QStringLiteral("已连接"));
    // Green comes first and last, so going back to an earlier color is tried as well.
    for (TColor color : {clGreen, clRed, TColor(0), TColor(0xFFFFFF), clGreen}) {
        platform::SetFontColor(&label, color);
        EXPECT_EQ(platform::FontColor(&label), color);
        EXPECT_EQ(label.palette().color(label.foregroundRole()), platform::ToQColor(color));
    }
}

TEST(FontColor, FollowsThePaletteWhenSetByOtherMeans) {
    QLabel label;
    EXPECT_EQ(platform::FontColor(&label),
              platform::FromQColor(label.palette().color(QPalette::WindowText)));
    platform::SetFontColor(&label, clRed);
    QPalette palette = label.palette();
    // Changes the color behind SetFontColor's back; a remembered clRed would now be wrong.
    palette.setColor(QPalette::WindowText, QColor(0, 128, 0));
    label.setPalette(palette);
    EXPECT_EQ(platform::FontColor(&label), clGreen);
}

// Counts pixels that are plainly of one hue, so anti-aliased edges do not matter.
int CountPixels(const QImage& image, bool (*matches)(QRgb)) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (matches(image.pixel(x, y))) ++count;
    return count;
}

// The two tests exclude each other, since red must be above 180 here and below 60 in Greenish.
// Black text and white ground match neither.
bool Reddish(QRgb p) {
    return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
}
bool Greenish(QRgb p) {
    return qGreen(p) > 90 && qRed(p) < 60 && qBlue(p) < 60;
}

TEST(FontColor, PaintsTheText) {
    QLabel label(QStringLiteral("串口打开失败，请检查设置"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    label.setFont(font);
    label.adjustSize();

    platform::SetFontColor(&label, clRed);
    const QImage red = label.grab().toImage();
    red.save(TestOutputQDir() + QStringLiteral("/platform_label_red.png"));
    EXPECT_GT(CountPixels(red, Reddish), 20);
    EXPECT_EQ(CountPixels(red, Greenish), 0);

    label.setText(QStringLiteral("连接成功"));
    platform::SetFontColor(&label, clGreen);
    const QImage green = label.grab().toImage();
    green.save(TestOutputQDir() + QStringLiteral("/platform_label_green.png"));
    EXPECT_GT(CountPixels(green, Greenish), 10);
    // The label was red before, so this shows that no old color is left in the new picture.
    EXPECT_EQ(CountPixels(green, Reddish), 0);
}

}  // namespace
