// The pass-limit panel: one button per colour opening the pass-limit dialog (or the one with
// read-back in administrator mode).

#include "app/main_window.h"
#include "app/panel_button.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"

void TForm1::BuildPassLimitPanel() {
    QWidget* p = GroupBox2;
    Button10 = ColourButton(p, QStringLiteral("设定白色"), 88, 199, true);
    Button12 = ColourButton(p, QStringLiteral("设定红色"), 296, 199, true);
    Button14 = ColourButton(p, QStringLiteral("设定黄色"), 504, 199, true);
    Button13 = ColourButton(p, QStringLiteral("设定蓝色"), 88, 280, false);
    Button11 = ColourButton(p, QStringLiteral("设定棕色"), 296, 280, false);
    Button15 = ColourButton(p, QStringLiteral("设定绿色"), 504, 280, false);

    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(Button10); });
    connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(Button11); });
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(Button12); });
    connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(Button13); });
    connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(Button14); });
    connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(Button15); });
}

void TForm1::OpenPassLimitDialog(char colour, const QString& caption) {
    ColorCode = colour;
    if (AdminMode == 1) {
        Form7->setWindowTitle(caption);
        Form7->exec();
    } else {
        Form4->setWindowTitle(caption);
        Form4->exec();
    }
}

// Hidden colours: the plain dialog without modality, its caption as it was, whatever the mode.
void TForm1::OpenHiddenPassLimitDialog(char colour) {
    ColorCode = colour;
    Form4->show();
    Form4->raise();
    Form4->activateWindow();
}

void TForm1::Button10Click(QObject*) {
    OpenPassLimitDialog('W', QStringLiteral("合格设置 白色"));
}
void TForm1::Button12Click(QObject*) {
    OpenPassLimitDialog('R', QStringLiteral("合格设置 红色"));
}
void TForm1::Button14Click(QObject*) {
    OpenPassLimitDialog('Y', QStringLiteral("合格设置 黄色"));
}
void TForm1::Button13Click(QObject*) {
    OpenHiddenPassLimitDialog('L');
}
void TForm1::Button11Click(QObject*) {
    OpenHiddenPassLimitDialog('H');
}
void TForm1::Button15Click(QObject*) {
    OpenHiddenPassLimitDialog('G');
}
