// The floor for bench/startup.sh: the least a Qt Widgets program does before its window is
// mapped, a window of the main window's size and nothing in it.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt floor"));
    window.resize(903, 620);
    window.show();
    return app.exec();
}
