#include "dialogs/admin_password.h"

#include <QShowEvent>

#include "app/main_window.h"
#include "dialogs/connection_settings.h"
#include "platform/centering.h"
#include "platform/fonts.h"
#include "platform/message.h"
#include "platform/password_hash.h"

TForm5* Form5 = nullptr;

namespace {

QFont FangSong(int pixels, bool bold) {
    return platform::PixelFont("仿宋", pixels, bold);
}

}  // namespace

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    Form5 = this;
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("提示"));
    setFont(platform::PixelFont("Tahoma", 11));
    setFixedSize(506, 157);
    setSizeGripEnabled(false);

    Label1 = new QLabel(QStringLiteral("请输入密码："), this);
    Label1->setFont(FangSong(29, true));
    Label1->move(24, 40);
    Label1->adjustSize();

    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(240, 41, 225, 32);
    Edit1->setFont(FangSong(24, false));
    Edit1->setEchoMode(QLineEdit::Password);
    // The style's own mask is a bullet; the design shows '*'.
    Edit1->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    Edit1->setContextMenuPolicy(Qt::NoContextMenu);

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setGeometry(105, 95, 120, 42);
    Button1->setFont(FangSong(29, true));
    // Enter in the box means "确定".
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setGeometry(281, 95, 120, 42);
    Button2->setFont(FangSong(29, true));
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
}

TForm5::~TForm5() {
    if (Form5 == this) Form5 = nullptr;
}

void TForm5::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    FormShow(this);
    Edit1->setFocus();
}

void TForm5::FormShow(QObject*) {
    platform::CenterOnScreen(this, platform::CenterOrder::LeftFirst);
    Edit1->clear();
}

void TForm5::Button1Click(QObject*) {
    if (!platform::CheckAdminPassword(Edit1->text())) {
        ShowMessage(QStringLiteral("密码错误"));
        return;
    }
    Form1->AdminMode = 1;
    Form1->setWindowTitle(QStringLiteral("Keltavo（管理员版）"));
    Form2->Button2->setVisible(true);
    // The typed password has no business staying in memory once it is accepted.
    Edit1->clear();
    accept();
}

void TForm5::Button2Click(QObject*) {
    reject();
}
