#include "dialogs/single_point_calibration.h"

#include <QShowEvent>

#include "app/main_window.h"
#include "dialogs/dialog_controls.h"
#include "platform/centering.h"
#include "platform/message.h"
#include "platform/number.h"

TForm3* Form3 = nullptr;

using namespace dialog_controls;

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    Form3 = this;
    Prepare(this, QStringLiteral("标定颜色"), 276, 187, CloseBoxOnly());
    Label1 = MakeLabel(this, QStringLiteral("设备获取的AD值："), 14, 23);
    Edit1 = MakeEdit(this, 169, 26, true);
    Label2 = MakeLabel(this, QStringLiteral("请输入标称值："), 38, 72);
    Edit2 = MakeEdit(this, 169, 72);
    Button1 = MakeButton(this, QStringLiteral("保存标称值"), 90, 128);
    KeepClearOf(Label1, Edit1);
    KeepClearOf(Label2, Edit2);
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, Edit2);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

TForm3::~TForm3() {
    if (Form3 == this) Form3 = nullptr;
}

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    Button1->setFocus();
    FormShow(this);
}

void TForm3::FormShow(QObject*) {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    Edit1->clear();
    Edit2->clear();
}

void TForm3::Button1Click(QObject*) {
    // The AD field only proves that a poll answered since the dialog opened; it is not sent.
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) {
        ShowMessage(QStringLiteral("AD值/标称值不能为空"));
        return;
    }
    uint16_t nominal = 0;
    if (!platform::TenthsFromText(Edit2->text(), &nominal)) return;
    if (Form1->Meter.Calibrate(static_cast<uint8_t>(Form1->ColorCode),
                               static_cast<int16_t>(nominal)) < 0) {
        ShowMessage(QStringLiteral("标定失败"));
        return;
    }
    // Shown modally the dialog stays up under the message and goes once it is acknowledged;
    // shown modelessly it goes at once.
    const bool modal = isModal();
    if (!modal) hide();
    Form1->SetStatus(QStringLiteral("标定成功"), clGreen);
    ShowMessage(QStringLiteral("标定成功"));
    if (modal) accept();
}
