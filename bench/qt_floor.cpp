// The floor for bench/startup.sh: the least a Qt Widgets program does before its window is
// mapped, a window of the main window's size and nothing in it. With --captions, one button and
// one label with Chinese captions in the main window's fonts: what any window that shows such
// text pays for its fonts and its accessibility before the first frame.

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    const bool captions = argc > 1 && std::strcmp(argv[1], "--captions") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(captions ? QStringLiteral("Qt floor with captions")
                                   : QStringLiteral("Qt floor"));
    window.resize(903, 620);
    if (captions) {
        QFont song(QStringLiteral("宋体"));
        song.setPixelSize(16);
        auto* button = new QPushButton(QStringLiteral("系统标定"), &window);
        button->setFont(song);
        button->setGeometry(24, 24, 113, 41);
        QFont tahoma(QStringLiteral("Tahoma"));
        tahoma.setPixelSize(12);
        auto* label = new QLabel(QStringLiteral("已连接"), &window);
        label->setFont(tahoma);
        label->move(24, 560);
        label->adjustSize();
    }
    window.show();
    return app.exec();
}
