// The administrator password dialog on the running program: the stored hash, the whole-text
// comparison, and what administrator mode changes in the panels and the connection dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "platform/password_hash.h"
#include "tests/app_support/app_fixture.h"
#include "tests/support/test_output_qt.h"

namespace {

class AdminPasswordTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFailure()) return;
        QString error;
        ASSERT_TRUE(platform::SaveAdminPassword(platform::AdminPasswordPath(),
                                                QStringLiteral("260418"), &error))
            << error.toStdString();
        StartProgram();
        Form1->Timer1->stop();
        Form1->Timer2->stop();
        ClearMessages();
    }

    // Runs `open`, which shows a dialog modally; inside its loop `inside` runs and then the
    // dialog on top is closed if still up. Returns the dialog that was modal, or nullptr.
    static QWidget* WhileModal(const std::function<void()>& open,
                               const std::function<void()>& inside = {}) {
        QWidget* seen = nullptr;
        QTimer::singleShot(0, [&] {
            seen = QApplication::activeModalWidget();
            if (inside) inside();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->done(0);
        });
        open();
        QApplication::processEvents();
        return seen;
    }

    // Opens the password dialog from the menu, types `text` and presses "确定".
    void TryPassword(const QString& text) {
        QWidget* modal = WhileModal([] { Form1->N4Click(nullptr); },
                                    [&] {
                                        Form5->Edit1->setText(text);
                                        Form5->Button1->click();
                                    });
        EXPECT_EQ(modal, Form5);
    }

    static void ExpectNormalMode() {
        EXPECT_EQ(Form1->AdminMode, 0);
        EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Keltavo"));
        EXPECT_TRUE(Form2->Button2->isHidden());
    }
    static void ExpectAdministratorMode() {
        EXPECT_EQ(Form1->AdminMode, 1);
        EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Keltavo（管理员版）"));
        EXPECT_FALSE(Form2->Button2->isHidden());
    }
};

TEST_F(AdminPasswordTest, OnlyTheWholeTextOfThePasswordIsAccepted) {
    const char* wrong[] = {"",       " 260418",      "260418 ",  "26041",   "2604180",
                           "260419", "２６０４１８", "260418\t", "0260418", "26 0418"};
    Form5->show();
    for (const char* text : wrong) {
        ClearMessages();
        Form5->Edit1->setText(QString::fromUtf8(text));
        Form5->Button1Click(nullptr);
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误")}) << '"' << text << '"';
        // The dialog stays up with the typed text still in the box.
        EXPECT_TRUE(Form5->isVisible()) << text;
        EXPECT_EQ(Form5->Edit1->text(), QString::fromUtf8(text));
        ExpectNormalMode();
    }
    Form5->hide();

    ClearMessages();
    TryPassword(QStringLiteral("260418"));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_FALSE(Form5->isVisible());
    ExpectAdministratorMode();
}

TEST_F(AdminPasswordTest, TheBoxIsEmptiedOnlyWhenTheDialogIsShownAgain) {
    Form5->show();
    EXPECT_EQ(Form5->Edit1->echoMode(), QLineEdit::Password);
    Form5->Edit1->setText(QStringLiteral("111111"));
    Form5->Button1Click(nullptr);
    EXPECT_EQ(Form5->Edit1->text(), QStringLiteral("111111"));
    Form5->hide();
    Form5->show();
    EXPECT_TRUE(Form5->Edit1->text().isEmpty());
    Form5->hide();
}

TEST_F(AdminPasswordTest, CancelAndTheCloseBoxChangeNothingInEitherMode) {
    const std::function<void()> leave[] = {
        [] { Form5->Button2->click(); },
        [] { Form5->close(); },
    };
    for (const auto& how : leave) {
        WhileModal([] { Form1->N4Click(nullptr); },
                   [&] {
                       Form5->Edit1->setText(QStringLiteral("260418"));
                       how();
                   });
        EXPECT_FALSE(Form5->isVisible());
        ExpectNormalMode();
    }
    TryPassword(QStringLiteral("260418"));
    ExpectAdministratorMode();
    for (const auto& how : leave) {
        WhileModal([] { Form1->N4Click(nullptr); }, how);
        ExpectAdministratorMode();
    }
    // Accepting again repeats the same assignments; there is no way back.
    TryPassword(QStringLiteral("260418"));
    ExpectAdministratorMode();
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(AdminPasswordTest, WithoutAUsableSettingEveryAttemptIsRefused) {
    const struct {
        const char* what;
        const char* contents;  // nullptr: no file
    } cases[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"the digits in clear", "260418\n"},
        {"hash cut short",
         "algorithm = PBKDF2-HMAC-SHA256\niterations = 200000\n"
         "salt = 00112233445566778899aabbccddeeff\nhash = 0011\n"},
    };
    for (const auto& c : cases) {
        const std::string path = platform::AdminPasswordPath().toStdString();
        std::remove(path.c_str());
        if (c.contents) std::ofstream(path, std::ios::binary) << c.contents;
        Form5->show();
        for (const char* text : {"260418", "000000", ""}) {
            ClearMessages();
            Form5->Edit1->setText(QString::fromUtf8(text));
            Form5->Button1Click(nullptr);
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误")}) << c.what << " " << text;
        }
        Form5->hide();
        ExpectNormalMode();
    }
}

TEST_F(AdminPasswordTest, AdministratorModeSwitchesTheColourButtonsButNotTheHiddenOnes) {
    struct Row {
        const char* name;
        std::function<void()> click;
        QDialog* normal;
        QDialog* admin;
    };
    const Row modal[] = {
        {"标定白色", [] { Form1->Button4Click(nullptr); }, Form3, Form6},
        {"标定黑色", [] { Form1->Button5Click(nullptr); }, Form3, Form6},
        {"标定红色", [] { Form1->Button6Click(nullptr); }, Form3, Form6},
        {"标定黄色", [] { Form1->Button8Click(nullptr); }, Form3, Form6},
        {"设定白色", [] { Form1->Button10Click(nullptr); }, Form4, Form7},
        {"设定红色", [] { Form1->Button12Click(nullptr); }, Form4, Form7},
        {"设定黄色", [] { Form1->Button14Click(nullptr); }, Form4, Form7},
    };
    const Row hidden[] = {
        {"标定蓝色", [] { Form1->Button7Click(nullptr); }, Form3, Form3},
        {"标定绿色", [] { Form1->Button9Click(nullptr); }, Form3, Form3},
        {"设定蓝色", [] { Form1->Button13Click(nullptr); }, Form4, Form4},
        {"设定棕色", [] { Form1->Button11Click(nullptr); }, Form4, Form4},
        {"设定绿色", [] { Form1->Button15Click(nullptr); }, Form4, Form4},
    };
    for (bool admin : {false, true}) {
        if (admin) TryPassword(QStringLiteral("260418"));
        ASSERT_EQ(Form1->AdminMode, admin ? 1 : 0);
        for (const Row& row : modal) {
            EXPECT_EQ(WhileModal(row.click), admin ? row.admin : row.normal)
                << row.name << (admin ? " (administrator)" : "");
        }
        for (const Row& row : hidden) {
            // Shown beside the main window, whatever the mode.
            row.click();
            QDialog* expected = admin ? row.admin : row.normal;
            EXPECT_TRUE(expected->isVisible()) << row.name;
            EXPECT_FALSE(expected->isModal()) << row.name;
            expected->hide();
            Form1->Calibrating = 0;
        }
        // The connection dialog's write button, shown from then on.
        Form1->N3Click(nullptr);
        EXPECT_EQ(Form2->Button2->isVisible(), admin);
        Form2->hide();
    }
}

TEST_F(AdminPasswordTest, RendersWithEveryCaptionWhole) {
    Form5->show();
    Form5->Edit1->setText(QStringLiteral("2604"));
    QApplication::processEvents();
    ASSERT_TRUE(Form5->grab().save(TestOutputQDir() + QStringLiteral("/admin_password.png")));
    EXPECT_EQ(Form5->size(), QSize(506, 157));
    EXPECT_LE(Form5->Label1->width(), Form5->Edit1->x() - Form5->Label1->x());
    for (QPushButton* button : {Form5->Button1, Form5->Button2})
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
    EXPECT_EQ(Form5->windowFlags() & Qt::WindowMinMaxButtonsHint, Qt::WindowFlags());
    Form5->hide();
}

}  // namespace
