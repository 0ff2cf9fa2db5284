#include "dialogs/pass_limits.h"

#include <QShowEvent>

#include "app/main_window.h"
#include "dialogs/dialog_controls.h"
#include "platform/centering.h"
#include "platform/message.h"
#include "platform/number.h"

TForm4* Form4 = nullptr;

using namespace dialog_controls;

namespace pass_limits {

void BuildFields(QWidget* dialog, QLabel** label1, QLineEdit** edit1, QLabel** label2,
                 QLineEdit** edit2) {
    *label1 = MakeLabel(dialog, QStringLiteral("请输入合格线上线值："), 40, 57);
    *edit1 = MakeEdit(dialog, 236, 60);
    *label2 = MakeLabel(dialog, QStringLiteral("请输入合格线下线值："), 40, 103);
    *edit2 = MakeEdit(dialog, 236, 102);
    KeepClearOf(*label1, *edit1);
    KeepClearOf(*label2, *edit2);
}

bool SendFromFields(const QLineEdit* upper, const QLineEdit* lower) {
    if (upper->text().isEmpty() || lower->text().isEmpty()) {
        ShowMessage(QStringLiteral("上线/下线值都不能为空"));
        return false;
    }
    uint16_t upperTenths = 0;
    if (!platform::TenthsFromText(upper->text(), &upperTenths)) return false;
    uint16_t lowerTenths = 0;
    if (!platform::TenthsFromText(lower->text(), &lowerTenths)) return false;
    if (Form1->Meter.SetPassLimits(static_cast<uint8_t>(Form1->ColorCode),
                                   static_cast<int16_t>(upperTenths),
                                   static_cast<int16_t>(lowerTenths)) < 0) {
        ShowMessage(QStringLiteral("设定失败"));
        return false;
    }
    // Only the words change: the command has just left the line green.
    Form1->SetStatus(QStringLiteral("设定成功"), Form1->StatusColor());
    ShowMessage(QStringLiteral("设定成功"));
    return true;
}

}  // namespace pass_limits

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    Form4 = this;
    Prepare(this, QStringLiteral("合格设定"), 362, 257, OrdinaryTitleBar());
    pass_limits::BuildFields(this, &Label1, &Edit1, &Label2, &Edit2);
    Button1 = MakeButton(this, QStringLiteral("设定"), 125, 168);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

TForm4::~TForm4() {
    if (Form4 == this) Form4 = nullptr;
}

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    Edit1->setFocus();
    FormShow(this);
}

void TForm4::FormShow(QObject*) {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    Edit1->clear();
    Edit2->clear();
}

void TForm4::Button1Click(QObject*) {
    // The dialog stays open either way; the operator closes it.
    pass_limits::SendFromFields(Edit1, Edit2);
}
