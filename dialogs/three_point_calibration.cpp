#include "dialogs/three_point_calibration.h"

#include <QShowEvent>
#include <QThread>

#include "app/main_window.h"
#include "dialogs/dialog_controls.h"
#include "platform/centering.h"
#include "platform/message.h"
#include "platform/number.h"

TForm6* Form6 = nullptr;

using namespace dialog_controls;

namespace {

constexpr int kReadAttempts = 3;
// Lets the instrument store the point before it is asked for all three.
constexpr int kSettleMs = 100;

uint8_t PointNumber(const QString& text) {
    if (text == QStringLiteral("低")) return 1;
    if (text == QStringLiteral("中")) return 2;
    if (text == QStringLiteral("高")) return 3;
    return 0;
}

}  // namespace

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
    Form6 = this;
    Prepare(this, QStringLiteral("三点标定"), 655, 213, OrdinaryTitleBar());

    Label1 = MakeLabel(this, QStringLiteral("设备获取的AD值："), 14, 23);
    Edit1 = MakeEdit(this, 169, 26, true);
    Label2 = MakeLabel(this, QStringLiteral("请输入标称值："), 38, 72);
    Edit2 = MakeEdit(this, 169, 72);
    Label3 = MakeLabel(this, QStringLiteral("标定色板反光度："), 14, 115);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setGeometry(169, 115, 80, 24);
    ComboBox1->addItems({QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
    ComboBox1->setCurrentIndex(0);

    Label4 = MakeLabel(this, QStringLiteral("低点AD值："), 270, 23);
    Label5 = MakeLabel(this, QStringLiteral("中点AD值："), 270, 69);
    Label6 = MakeLabel(this, QStringLiteral("高点AD值："), 270, 118);
    Label7 = MakeLabel(this, QStringLiteral("0"), 376, 23);
    Label8 = MakeLabel(this, QStringLiteral("0"), 376, 69);
    Label9 = MakeLabel(this, QStringLiteral("0"), 376, 118);

    Label10 = MakeLabel(this, QStringLiteral("低点标称值："), 472, 23);
    Label11 = MakeLabel(this, QStringLiteral("中点标称值："), 472, 69);
    Label12 = MakeLabel(this, QStringLiteral("高点标称值："), 472, 118);
    Label13 = MakeLabel(this, QStringLiteral("0"), 592, 23);
    Label14 = MakeLabel(this, QStringLiteral("0"), 592, 69);
    Label15 = MakeLabel(this, QStringLiteral("0"), 592, 118);

    Button1 = MakeButton(this, QStringLiteral("保存标称值"), 281, 160);
    KeepClearOf(Label1, Edit1);
    KeepClearOf(Label2, Edit2);
    KeepClearOf(Label3, ComboBox1);
    KeepClearOf(Label4, Label7);
    KeepClearOf(Label5, Label8);
    KeepClearOf(Label6, Label9);
    KeepClearOf(Label10, Label13);
    KeepClearOf(Label11, Label14);
    KeepClearOf(Label12, Label15);
    // The right column ends at the border: keep room for the widest nominal value.
    setFixedSize(WidthToFit(Label13, 592, QStringLiteral("6553.5"), 655), 213);

    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, ComboBox1);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    // Only the operator's choice, not a change made from code.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(ComboBox1); });
}

TForm6::~TForm6() {
    if (Form6 == this) Form6 = nullptr;
}

void TForm6::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    Button1->setFocus();
    FormShow(this);
}

void TForm6::FormShow(QObject*) {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    Edit1->clear();
    Edit2->clear();
    RefreshPoints();
}

void TForm6::RefreshPoints() {
    if (Form1->StatusColor() != clGreen) return;
    uint8_t data[12] = {};
    int result = -1;
    for (int attempt = 0; attempt < kReadAttempts && result <= 0; ++attempt)
        result = Form1->Meter.ReadCalibration(data, static_cast<uint8_t>(Form1->ColorCode));
    if (result <= 0) return;
    QLabel* const ad[3] = {Label7, Label8, Label9};
    QLabel* const nominal[3] = {Label13, Label14, Label15};
    for (int point = 0; point < 3; ++point) {
        SetCaption(ad[point], CountText(Word(data + 4 * point)));
        SetCaption(nominal[point], TenthsText(Word(data + 4 * point + 2)));
    }
}

void TForm6::Button1Click(QObject*) {
    // As in the single-point dialog, the AD field is only tested, not sent.
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) {
        ShowMessage(QStringLiteral("AD值/标称值不能为空"));
        return;
    }
    const uint8_t point = PointNumber(ComboBox1->currentText());
    uint16_t nominal = 0;
    if (!platform::TenthsFromText(Edit2->text(), &nominal)) return;
    if (Form1->Meter.CalibratePoint(static_cast<uint8_t>(Form1->ColorCode),
                                    static_cast<int16_t>(nominal), point) < 0) {
        ShowMessage(QStringLiteral("标定失败"));
        return;
    }
    Form1->SetStatus(QStringLiteral("标定成功"), clGreen);
    ShowMessage(QStringLiteral("标定成功"));
    QThread::msleep(kSettleMs);
    RefreshPoints();
}

void TForm6::ComboBox1Change(QObject*) {
    const QString point = ComboBox1->currentText();
    if (point == QStringLiteral("低")) {
        Edit2->setText(Label13->text());
    } else if (point == QStringLiteral("高")) {
        Edit2->setText(Label15->text());
    } else if (point == QStringLiteral("中")) {
        Edit2->setText(Label14->text());
    }
}
