/*
 * Asks for the administrator password and, once platform::CheckAdminPassword accepts it, sets
 * adminMode in the shared program state. The constructor lays out fixed-size controls and ties the
 * buttons to acceptPassword and cancel. When the program shows the dialog, showEvent has
 * prepareOnShow centre it and empty the box before typing starts. Nothing here sets adminMode back
 * to false.
 */
#include "dialogs/admin_password.h"

#include <QShowEvent>

#include "dialogs/dialog_controls.h"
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
    // CustomizeWindowHint drops the default title bar hints, so only the title and the close
    // button are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("提示"));
    setFont(platform::PixelFont("Tahoma", 11));
    setFixedSize(506, 157);
    setSizeGripEnabled(false);

    promptLabel_ = dialog_controls::Named(new QLabel(QStringLiteral("请输入密码："), this),
                                          "passwordPromptLabel");
    promptLabel_->setFont(FangSong(29, true));
    promptLabel_->move(24, 40);
    promptLabel_->adjustSize();

    passwordEdit_ = dialog_controls::Named(new QLineEdit(this), "passwordEdit");
    passwordEdit_->setGeometry(240, 41, 225, 32);
    passwordEdit_->setFont(FangSong(24, false));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // The style's own mask is a bullet; the design shows '*'.
    passwordEdit_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    passwordEdit_->setContextMenuPolicy(Qt::NoContextMenu);

    okButton_ =
        dialog_controls::Named(new QPushButton(QStringLiteral("确定"), this), "passwordOkButton");
    okButton_->setGeometry(105, 95, 120, 42);
    okButton_->setFont(FangSong(29, true));
    // Enter in the box means "确定".
    okButton_->setDefault(true);
    cancelButton_ = dialog_controls::Named(new QPushButton(QStringLiteral("取消"), this),
                                           "passwordCancelButton");
    cancelButton_->setGeometry(281, 95, 120, 42);
    cancelButton_->setFont(FangSong(29, true));
    // Without this, Cancel would become the default button on taking the focus, and Enter would no
    // longer mean OK.
    cancelButton_->setAutoDefault(false);

    connect(okButton_, &QPushButton::clicked, this, [this] { acceptPassword(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
}

void AdminPasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising; a
    // half-typed password and the window's place are kept then.
    if (event->spontaneous()) return;
    prepareOnShow();
    passwordEdit_->setFocus();
}

void AdminPasswordDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::LeftFirst);
    // Clears what a cancelled attempt left in the box.
    passwordEdit_->clear();
}

void AdminPasswordDialog::acceptPassword() {
    if (!platform::CheckAdminPassword(passwordEdit_->text())) {
        // The typed text stays, to be corrected where it went wrong.
        ShowMessage(QStringLiteral("密码错误"));
        passwordEdit_->setFocus();
        return;
    }
    // Set before the signal, so that directly connected slots already see administrator mode.
    context_.state->adminMode = true;
    emit adminModeEntered();
    // The typed password has no business staying in memory once it is accepted.
    passwordEdit_->clear();
    accept();
}

void AdminPasswordDialog::cancel() {
    reject();
}
