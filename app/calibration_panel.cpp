// The calibration panel: one button per colour opening the single-point dialog (or the
// three-point one in administrator mode), and the live AD poll that feeds both dialogs.

#include "app/main_window.h"
#include "app/panel_button.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "platform/fonts.h"

namespace {

bool Visible(const QWidget* dialog) {
    return dialog && dialog->isVisible();
}

}  // namespace

void TForm1::BuildCalibrationPanel() {
    QWidget* p = GroupBox1;
    Label1 = new QLabel(
        QStringLiteral("标定步骤：取出对应标准色板->放置测试镜头->自动检测->数值稳定->保存标定值"),
        p);
    Label1->setFont(platform::PixelFont("Tahoma", 16));
    Label1->move(16, 22);
    Label1->adjustSize();

    Button4 = ColourButton(p, QStringLiteral("标定白色"), 88, 144, true);
    Button8 = ColourButton(p, QStringLiteral("标定黄色"), 288, 144, true);
    Button6 = ColourButton(p, QStringLiteral("标定红色"), 504, 144, true);
    Button5 = ColourButton(p, QStringLiteral("标定黑色"), 88, 280, true);
    Button7 = ColourButton(p, QStringLiteral("标定蓝色"), 288, 280, false);
    Button9 = ColourButton(p, QStringLiteral("标定绿色"), 504, 280, false);

    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(Button4); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(Button5); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(Button6); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(Button7); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(Button8); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(Button9); });
}

void TForm1::OpenCalibrationDialog(char colour, const QString& caption) {
    Calibrating = 1;
    ColorCode = colour;
    if (AdminMode == 1) {
        Form6->setWindowTitle(caption);
        Form6->exec();
    } else {
        Form3->setWindowTitle(caption);
        Form3->exec();
    }
}

// Hidden colours: the single-point dialog without modality, its caption as it was, whatever
// the mode.
void TForm1::OpenHiddenCalibrationDialog(char colour) {
    Calibrating = 1;
    ColorCode = colour;
    Form3->show();
    Form3->raise();
    Form3->activateWindow();
}

void TForm1::Button4Click(QObject*) {
    OpenCalibrationDialog('W', Button4->text());
}
void TForm1::Button5Click(QObject*) {
    OpenCalibrationDialog('B', Button5->text());
}
void TForm1::Button6Click(QObject*) {
    OpenCalibrationDialog('R', Button6->text());
}
void TForm1::Button8Click(QObject*) {
    OpenCalibrationDialog('Y', Button8->text());
}
void TForm1::Button7Click(QObject*) {
    OpenHiddenCalibrationDialog('L');
}
void TForm1::Button9Click(QObject*) {
    OpenHiddenCalibrationDialog('G');
}

void TForm1::Timer1Timer(QObject*) {
    if (Calibrating != 1) return;
    if (StatusColor() != clGreen) return;
    // Both dialogs closed: this is the last poll until a colour button is pressed again.
    if (!Visible(Form3) && !Visible(Form6)) Calibrating = 0;
    uint8_t data[5] = {};
    if (Meter.ReadValue(data, 2) < 0) {
        // The single-point dialog shows the failure as "0"; the three-point one keeps its value.
        if (Form3) Form3->Edit1->setText(QStringLiteral("0"));
        return;
    }
    if (data[0] != 1) return;
    const int16_t tenths = static_cast<int16_t>((data[2] << 8) | data[3]);
    const QString text = QString::asprintf("%.1f", tenths * 0.1);
    if (Form3) Form3->Edit1->setText(text);
    if (Form6) Form6->Edit1->setText(text);
}
