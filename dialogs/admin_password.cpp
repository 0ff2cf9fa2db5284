#include "dialogs/admin_password.h"

#include <QShowEvent>

#include "platform/centering.h"
#include "platform/fonts.h"
#include "platform/message.h"
#include "platform/password_hash.h"

namespace {

QFont FangSong(int pixels, bool bold) {
    return platform::PixelFont("仿宋", pixels, bold);
}

}  // namespace

AdminPasswordDialog::AdminPasswordDialog(const DialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("提示"));
    setFont(platform::PixelFont("Tahoma", 11));
    setFixedSize(506, 157);
    setSizeGripEnabled(false);

    promptLabel = new QLabel(QStringLiteral("请输入密码："), this);
    promptLabel->setFont(FangSong(29, true));
    promptLabel->move(24, 40);
    promptLabel->adjustSize();

    passwordEdit = new QLineEdit(this);
    passwordEdit->setGeometry(240, 41, 225, 32);
    passwordEdit->setFont(FangSong(24, false));
    passwordEdit->setEchoMode(QLineEdit::Password);
    // The style's own mask is a bullet; the design shows '*'.
    passwordEdit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    passwordEdit->setContextMenuPolicy(Qt::NoContextMenu);

    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setGeometry(105, 95, 120, 42);
    okButton->setFont(FangSong(29, true));
    // Enter in the box means "确定".
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setGeometry(281, 95, 120, 42);
    cancelButton->setFont(FangSong(29, true));
    cancelButton->setAutoDefault(false);

    connect(okButton, &QPushButton::clicked, this, [this] { acceptPassword(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
}

void AdminPasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    prepareOnShow();
    passwordEdit->setFocus();
}

void AdminPasswordDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::LeftFirst);
    passwordEdit->clear();
}

void AdminPasswordDialog::acceptPassword() {
    if (!platform::CheckAdminPassword(passwordEdit->text())) {
        // The typed text stays, to be corrected where it went wrong.
        ShowMessage(QStringLiteral("密码错误"));
        passwordEdit->setFocus();
        return;
    }
    context_.state->adminMode = true;
    emit adminModeEntered();
    // The typed password has no business staying in memory once it is accepted.
    passwordEdit->clear();
    accept();
}

void AdminPasswordDialog::cancel() {
    reject();
}
