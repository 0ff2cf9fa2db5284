#include "dialogs/pass_limits_readback.h"

#include <QShowEvent>

#include "app/main_window.h"
#include "dialogs/dialog_controls.h"
#include "dialogs/pass_limits.h"
#include "platform/centering.h"

TForm7* Form7 = nullptr;

using namespace dialog_controls;

namespace {
constexpr int kReadAttempts = 3;
}

TForm7::TForm7(QWidget* parent) : QDialog(parent) {
    Form7 = this;
    Prepare(this, QStringLiteral("合格设定"), 551, 233, CloseBoxOnly());
    pass_limits::BuildFields(this, &Label1, &Edit1, &Label2, &Edit2);
    Label3 = MakeLabel(this, QStringLiteral("合格线上线值："), 336, 57);
    Label5 = MakeLabel(this, QStringLiteral("0"), 469, 57);
    Label4 = MakeLabel(this, QStringLiteral("合格线下线值："), 336, 99);
    Label6 = MakeLabel(this, QStringLiteral("0"), 469, 99);
    Button1 = MakeButton(this, QStringLiteral("设定"), 236, 176);
    KeepClearOf(Label3, Label5);
    KeepClearOf(Label4, Label6);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

TForm7::~TForm7() {
    if (Form7 == this) Form7 = nullptr;
}

void TForm7::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    Edit1->setFocus();
    FormShow(this);
}

void TForm7::FormShow(QObject*) {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    Edit1->clear();
    Edit2->clear();
    RefreshLimits();
}

void TForm7::RefreshLimits() {
    // Unlike the calibration read-back, this one is sent whatever the status line says.
    uint8_t data[4] = {};
    int result = -1;
    for (int attempt = 0; attempt < kReadAttempts && result <= 0; ++attempt)
        result = Form1->Meter.ReadPassLimits(data, static_cast<uint8_t>(Form1->ColorCode));
    if (result <= 0) return;
    SetCaption(Label5, TenthsText(Word(data)));
    SetCaption(Label6, TenthsText(Word(data + 2)));
}

void TForm7::Button1Click(QObject*) {
    if (pass_limits::SendFromFields(Edit1, Edit2)) RefreshLimits();
}
