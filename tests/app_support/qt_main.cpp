// GoogleTest main for widget tests: one QApplication for the whole run, headless unless a
// platform is chosen (test discovery runs without CTest's environment).

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keltavo"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
