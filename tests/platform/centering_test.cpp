/*
 * Checks the arithmetic that centers a window and the moves that carry it out. The first test
 * feeds plain sizes to CenteredTopLeft. The second shows a real window and lets MoveRecorder
 * collect its move events, since the order of the two steps cannot be seen from the final
 * position.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QWidget>
#include <vector>

#include "platform/centering.h"

namespace {

struct CenterCase {
    QSize screen;
    QSize window;
    QPoint topLeft;
};

// In the first case (1920 - 903) / 2 is 508.5 and gives 508, while (1080 - 590) / 2 is exactly
// 245.
TEST(CenteredTopLeft, UsesTheFormulaWithTruncatingDivision) {
    const CenterCase cases[] = {
        {{1920, 1080}, {903, 590}, {508, 245}},
        {{1024, 768}, {527, 189}, {248, 289}},  // odd differences drop the half
        {{800, 600}, {800, 600}, {0, 0}},
        {{800, 600}, {903, 701}, {-51, -50}},  // toward zero, not down: -51.5 -> -51
        {{800, 600}, {801, 603}, {0, -1}},     // -0.5 -> 0
    };
    for (const CenterCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_EQ(platform::CenteredTopLeft(c.screen, c.window), c.topLeft);
    }
}

// Only watches: returning false lets the event go on to the window.
class MoveRecorder : public QObject {
  public:
    std::vector<QPoint> moves;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) moves.push_back(static_cast<QMoveEvent*>(event)->pos());
        return false;
    }
};

TEST(CenterOnScreen, PlacesTheWindowFrameOnThePrimaryScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (platform::CenterOrder order :
         {platform::CenterOrder::TopFirst, platform::CenterOrder::LeftFirst}) {
        // The start at 7, 9 lets a step along one axis be told from a step along both.
        QWidget window;
        window.resize(301, 203);
        window.move(7, 9);
        window.show();
        // Installed after show, so moves made while the window appears are not counted.
        MoveRecorder recorder;
        window.installEventFilter(&recorder);

        platform::CenterOnScreen(&window, order);

        const QSize outer = window.frameGeometry().size();
        const QPoint expected = screen.topLeft() + QPoint((screen.width() - outer.width()) / 2,
                                                          (screen.height() - outer.height()) / 2);
        EXPECT_EQ(window.frameGeometry().topLeft(), expected);
        // Move events carry the frame position, as move() does.
        const QPoint firstStep = order == platform::CenterOrder::TopFirst ? QPoint(7, expected.y())
                                                                          : QPoint(expected.x(), 9);
        // Must stop the test on a mismatch, because the next lines index both entries.
        ASSERT_EQ(recorder.moves.size(), 2u);
        EXPECT_EQ(recorder.moves[0], firstStep);
        EXPECT_EQ(recorder.moves[1], expected);
    }
}

// Passes if the call returns; there is nothing to compare.
TEST(CenterOnScreen, IgnoresANullWindow) {
    platform::CenterOnScreen(nullptr);
}

}  // namespace
