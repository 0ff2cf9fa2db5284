// Renders each panel of the main window to PNG for a person to look at, and checks that no
// caption is cut off.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "app/main_window.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/test_output_qt.h"

namespace {

// Feeds sample measurements to the running program, then visits the three panels in turn, saving a
// picture of each and measuring its captions while it is the one selected. The caption checks are
// non-fatal, so one run reports every clipped caption it finds.
class RenderTest : public AppFixture {};

// A caption that needs more room than its control has is a clipped caption.
void ExpectCaptionsFit(QWidget* root) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        // Controls on panels not currently selected are hidden relative to root and skipped, so
        // the check must be repeated after each panel switch.
        if (!b->isVisibleTo(root)) continue;
        // The 8 extra pixels leave room for the button's frame: a 60-pixel text needs a width of
        // at least 68.
        const int need = QFontMetrics(b->font()).horizontalAdvance(b->text()) + 8;
        EXPECT_LE(need, b->width()) << b->text().toStdString();
    }
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(root)) continue;
        const int need = QFontMetrics(l->font()).horizontalAdvance(l->text());
        EXPECT_LE(need, l->width()) << l->text().toStdString();
    }
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        // Editable boxes are skipped, since typed text may be longer than the box and scroll.
        if (!e->isVisibleTo(root) || !e->isReadOnly()) continue;
        const int need = QFontMetrics(e->font()).horizontalAdvance(e->text()) + 6;
        EXPECT_LE(need, e->width()) << e->text().toStdString();
    }
}

TEST_F(RenderTest, EachPanelToPng) {
    StartProgram();
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京A12345"));
    Click(Window(), "startStopButton");
    Settle();
    // The third and fourth values are the reading's high and low bytes, in tenths: 0x04D2 is 1234,
    // or 123.4.
    const sim::Value5 rows[] = {{1, 'W', 0x04, 0xD2, 1},
                                {1, 'R', 0x00, 0x2A, 2},
                                {1, 'Y', 0x01, 0x90, 3},
                                {1, 'x', 0, 5, 9}};
    // Each measurement is polled before the next is pushed.
    for (const auto& r : rows) Model().PushRawMeasurement(r), PollMeasurement();
    Window().show();
    const QString dir = TestOutputQDir();
    const struct {
        const char* show;
        const char* file;
    } panels[] = {{"detectionPanelButton", "main-detection.png"},
                  {"calibrationPanelButton", "main-calibration.png"},
                  {"passLimitPanelButton", "main-pass-limits.png"}};
    for (const auto& p : panels) {
        Click(Window(), p.show);
        const QImage image = Window().grab().toImage();
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + QString::fromUtf8(p.file)));
        ExpectCaptionsFit(&Window());
    }
}

}  // namespace
