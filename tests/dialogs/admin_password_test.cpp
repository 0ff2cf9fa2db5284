// The administrator password dialog on the running program: the stored hash, the whole-text
// comparison, and what administrator mode changes in the panels and the connection dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QtTest/QTest>

#include <fstream>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "platform/font_color.h"
#include "platform/password_hash.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/test_output_qt.h"

namespace {

// Each test gets a running program with 260418 stored as the administrator password, still in
// normal mode and with an empty message list. Administrator mode lasts until the program stops, so
// a test that needs both modes must check the normal one first.
class AdminPasswordTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the program would be started on a fixture that is half built.
        if (HasFailure()) return;
        QString error;
        ASSERT_TRUE(platform::SaveAdminPassword(platform::AdminPasswordPath(),
                                                QStringLiteral("260418"), &error))
            << error.toStdString();
        StartProgramWithoutTimers();
        // Messages raised while starting are dropped, so that tests comparing the whole list see
        // just what their own steps caused.
        ClearMessages();
    }

    AdminPasswordDialog& Password() { return App().adminPassword(); }
    QLineEdit* PasswordEdit() { return Find<QLineEdit>(Password(), "passwordEdit"); }
    ConnectionSettingsDialog& Connection() { return App().connectionSettings(); }

    // Runs `open`, which shows a dialog modally; inside its loop `inside` runs, the exchanges
    // it started are answered, and then the dialog on top is closed if still up. Returns the
    // dialog that was modal, or nullptr.
    QWidget* WhileModal(const std::function<void()>& open,
                        const std::function<void()>& inside = {}) {
        QWidget* seen = nullptr;
        // Queued before `open` is called, because a modal dialog does not return from there until
        // it is closed. The zero timer fires inside the dialog's own event loop. The captured
        // locals stay valid, since the timer has run by the time this function returns.
        QTimer::singleShot(0, [&] {
            // Noted before `inside` runs, which may close the dialog and leave nothing modal to
            // report.
            seen = QApplication::activeModalWidget();
            if (inside) inside();
            Settle();
            // Asked afresh, as `inside` may have closed the first dialog already. One that is
            // still up has to be ended here, or `open` would never return and the test would hang.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->done(0);
        });
        open();
        // If `open` showed nothing modal, the timer is still waiting. It fires here, finds no
        // modal widget, and the result is nullptr.
        QApplication::processEvents();
        return seen;
    }

    // Opens the password dialog from the menu, types `text` and presses "确定".
    void TryPassword(const QString& text) {
        QWidget* modal = WhileModal([this] { Trigger(Window(), "adminAction"); },
                                    [&] {
                                        PasswordEdit()->setText(text);
                                        Find<QPushButton>(Password(), "passwordOkButton")->click();
                                    });
        // Guards against the menu entry opening some other dialog, in which case the text would
        // have been typed into a box nobody was looking at.
        EXPECT_EQ(modal, &Password());
    }

    void ExpectNormalMode() {
        EXPECT_FALSE(App().state().adminMode);
        EXPECT_EQ(Window().windowTitle(), QStringLiteral("Keltavo"));
        // isHidden tells whether the button itself was hidden, even while its dialog is closed.
        // isVisible would be false then in both modes and prove nothing.
        EXPECT_TRUE(Find<QPushButton>(Connection(), "connectionWriteButton")->isHidden());
    }
    void ExpectAdministratorMode() {
        EXPECT_TRUE(App().state().adminMode);
        EXPECT_EQ(Window().windowTitle(), QStringLiteral("Keltavo（管理员版）"));
        EXPECT_FALSE(Find<QPushButton>(Connection(), "connectionWriteButton")->isHidden());
    }
};

TEST_F(AdminPasswordTest, OnlyTheWholeTextOfThePasswordIsAccepted) {
    // Near misses that a lenient comparison would let through: trimming would accept the ones with
    // outer blanks, reading a number would accept 0260418, a prefix match 26041 or 2604180, and
    // folding character widths the full-width digits.
    const char* wrong[] = {"",       " 260418",      "260418 ",  "26041",   "2604180",
                           "260419", "２６０４１８", "260418\t", "0260418", "26 0418"};
    Password().show();
    for (const char* text : wrong) {
        ClearMessages();
        PasswordEdit()->setText(QString::fromUtf8(text));
        // Called directly on a dialog shown with show(), so no nested event loop runs and the
        // refusal can be checked in plain sequence. The accepted password below goes through the
        // menu instead.
        Password().acceptPassword();
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误")}) << '"' << text << '"';
        // The dialog stays up with the text as it was typed, to be corrected.
        EXPECT_TRUE(Password().isVisible()) << text;
        EXPECT_EQ(PasswordEdit()->text(), QString::fromUtf8(text)) << text;
        ExpectNormalMode();
    }
    Password().hide();

    ClearMessages();
    TryPassword(QStringLiteral("260418"));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_FALSE(Password().isVisible());
    ExpectAdministratorMode();
}

TEST_F(AdminPasswordTest, TheAcceptedPasswordSignalsAdministratorModeOnce) {
    int entered = 0;
    bool stateSetFirst = false;
    // The slot runs during the emission, so the mode it reads is the one listeners find: it must
    // already be set when the signal goes out, or they would update themselves for normal mode.
    QObject::connect(&Password(), &AdminPasswordDialog::adminModeEntered, &Password(), [&] {
        ++entered;
        stateSetFirst = App().state().adminMode;
    });
    Password().show();
    PasswordEdit()->setText(QStringLiteral("260419"));
    Password().acceptPassword();
    EXPECT_EQ(entered, 0);
    PasswordEdit()->setText(QStringLiteral("260418"));
    Password().acceptPassword();
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(stateSetFirst);
    EXPECT_TRUE(PasswordEdit()->text().isEmpty());
    EXPECT_FALSE(Password().isVisible());
}

// The connection dialog may be open beside the window when the password is accepted.
TEST_F(AdminPasswordTest, AnOpenConnectionDialogShowsTheWriteButtonAtOnce) {
    Trigger(Window(), "connectionSettingsAction");
    ASSERT_TRUE(Connection().isVisible());
    EXPECT_TRUE(Find<QPushButton>(Connection(), "connectionWriteButton")->isHidden());
    TryPassword(QStringLiteral("260418"));
    // Closing the password dialog must not take this one along: it is not modal, so the helper's
    // clean-up does not touch it either.
    EXPECT_TRUE(Connection().isVisible());
    EXPECT_FALSE(Find<QPushButton>(Connection(), "connectionWriteButton")->isHidden());
}

// The dialog is built the first time it is wanted: made only after administrator mode and a
// silent instrument, it shows both, as one made at start and following them would.
TEST_F(AdminPasswordTest, AConnectionDialogFirstWantedLaterShowsTheModeAndTheLinkAsTheyAre) {
    // SetUp has already started the program with an instrument that answers. It is stopped so that
    // the fault is in place before the new start tries to connect.
    StopProgram();
    SetFault(sim::Fault(sim::FaultKind::kSilent).On(0x01));
    StartProgramWithoutTimers();
    // ExpectAdministratorMode is not used here: it calls Connection(), which would build the
    // dialog before the lines below ask for it.
    TryPassword(QStringLiteral("260418"));
    EXPECT_EQ(Find<QLabel>(Connection(), "connectionStateLabel")->text(),
              QStringLiteral("连接失败"));
    EXPECT_EQ(platform::FontColor(Find<QLabel>(Connection(), "connectionStateLabel")), clRed);
    EXPECT_FALSE(Find<QPushButton>(Connection(), "connectionWriteButton")->isHidden());
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_EQ(Find<QLabel>(Connection(), "connectionStateLabel")->text(),
              QStringLiteral("连接失败"));
    EXPECT_TRUE(Find<QPushButton>(Connection(), "connectionWriteButton")->isVisible());
    ClearFault();
}

// Pressed with the mouse or with Enter, a wrong password is emptied and the focus is back in the
// box once the message is acknowledged, so the next try is typed straight away.
TEST_F(AdminPasswordTest, AWrongPasswordStaysInTheBoxAndSoDoesTheFocus) {
    Password().show();
    QApplication::setActiveWindow(&Password());
    EXPECT_EQ(PasswordEdit()->echoMode(), QLineEdit::Password);
    // A marker that differs from an empty box, so a message that never came is told apart from one
    // shown over an emptied box.
    QString textUnderMessage = QStringLiteral("<no message>");
    platform::SetMessageSink([&](const QString&) { textUnderMessage = PasswordEdit()->text(); });
    const std::function<void()> press[] = {
        [this] { Find<QPushButton>(Password(), "passwordOkButton")->click(); },
        [this] { QTest::keyClick(PasswordEdit(), Qt::Key_Return); },
    };
    for (const auto& p : press) {
        PasswordEdit()->setText(QStringLiteral("111111"));
        // Where a mouse click leaves the focus.
        Find<QPushButton>(Password(), "passwordOkButton")->setFocus();
        // The focus starts on the button in both rounds, so finding it in the box afterwards shows
        // that the refusal moved it there.
        p();
        // Kept, under the message and after it, to be corrected.
        EXPECT_EQ(textUnderMessage, QStringLiteral("111111"));
        EXPECT_EQ(PasswordEdit()->text(), QStringLiteral("111111"));
        EXPECT_EQ(Password().focusWidget(), PasswordEdit());
        EXPECT_TRUE(Password().isVisible());
        ExpectNormalMode();
        // Put back so that the second way of pressing must raise a message of its own and cannot
        // pass on the first one's text.
        textUnderMessage = QStringLiteral("<no message>");
    }
    Password().hide();
}

TEST_F(AdminPasswordTest, CancelAndTheCloseBoxChangeNothingInEitherMode) {
    const std::function<void()> leave[] = {
        [this] { Find<QPushButton>(Password(), "passwordCancelButton")->click(); },
        [this] { Password().close(); },
    };
    for (const auto& how : leave) {
        WhileModal([this] { Trigger(Window(), "adminAction"); },
                   [&] {
                       // The right password is typed before leaving, so the mode staying normal
                       // shows that text counts only when it is accepted.
                       PasswordEdit()->setText(QStringLiteral("260418"));
                       how();
                   });
        EXPECT_FALSE(Password().isVisible());
        ExpectNormalMode();
    }
    TryPassword(QStringLiteral("260418"));
    ExpectAdministratorMode();
    for (const auto& how : leave) {
        WhileModal([this] { Trigger(Window(), "adminAction"); }, how);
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
    // The program started with a valid setting, and replacing the file under it is enough to have
    // 260418 refused, so a hash from the start must not be kept in use.
    for (const auto& c : cases) {
        const std::string path = platform::AdminPasswordPath().toStdString();
        std::remove(path.c_str());
        // An empty string is not nullptr, so that case creates an empty file. The temporary stream
        // closes at the end of the statement, which puts the contents on disk before the first
        // attempt.
        if (c.contents) std::ofstream(path, std::ios::binary) << c.contents;
        Password().show();
        for (const char* text : {"260418", "000000", ""}) {
            ClearMessages();
            PasswordEdit()->setText(QString::fromUtf8(text));
            Password().acceptPassword();
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("密码错误")}) << c.what << " " << text;
        }
        Password().hide();
        ExpectNormalMode();
    }
}

TEST_F(AdminPasswordTest, AdministratorModeSwitchesTheColourButtonsButNotTheHiddenOnes) {
    // One button and the dialog it must open in each mode. Where both columns name the same
    // dialog, the mode must make no difference.
    struct Row {
        const char* name;
        const char* click;
        QDialog* normal;
        QDialog* admin;
    };
    QDialog* const single = &App().singlePointCalibration();
    QDialog* const three = &App().threePointCalibration();
    QDialog* const limits = &App().passLimits();
    QDialog* const readback = &App().passLimitsReadback();
    const Row modal[] = {
        {"标定白色", "calibrateWhiteButton", single, three},
        {"标定黑色", "calibrateBlackButton", single, three},
        {"标定红色", "calibrateRedButton", single, three},
        {"标定黄色", "calibrateYellowButton", single, three},
        {"设定白色", "whitePassLimitsButton", limits, readback},
        {"设定红色", "redPassLimitsButton", limits, readback},
        {"设定黄色", "yellowPassLimitsButton", limits, readback},
    };
    const Row hidden[] = {
        {"标定蓝色", "calibrateBlueButton", single, single},
        {"标定绿色", "calibrateGreenButton", single, single},
        {"设定蓝色", "bluePassLimitsButton", limits, limits},
        {"设定棕色", "brownPassLimitsButton", limits, limits},
        {"设定绿色", "greenPassLimitsButton", limits, limits},
    };
    // Normal mode has to come first, as nothing leads back to it within one run of the program.
    for (bool admin : {false, true}) {
        if (admin) TryPassword(QStringLiteral("260418"));
        ASSERT_EQ(App().state().adminMode, admin);
        for (const Row& row : modal) {
            // Dialogs are compared by address, so opening the right kind of dialog but another
            // instance of it would fail too.
            EXPECT_EQ(WhileModal([&] { Click(Window(), row.click); }),
                      admin ? row.admin : row.normal)
                << row.name << (admin ? " (administrator)" : "");
        }
        for (const Row& row : hidden) {
            // Shown beside the main window, whatever the mode.
            Click(Window(), row.click);
            QDialog* expected = admin ? row.admin : row.normal;
            EXPECT_TRUE(expected->isVisible()) << row.name;
            EXPECT_FALSE(expected->isModal()) << row.name;
            expected->hide();
            // Reset by hand, so that the next button is pressed from the same state as the first
            // one was.
            App().state().calibrating = false;
        }
        // The connection dialog's write button, shown from then on.
        Trigger(Window(), "connectionSettingsAction");
        // Here the dialog is on screen, so isVisible is meaningful and shows what the operator
        // sees.
        EXPECT_EQ(Find<QPushButton>(Connection(), "connectionWriteButton")->isVisible(), admin);
        Connection().hide();
    }
}

TEST_F(AdminPasswordTest, RendersWithEveryCaptionWhole) {
    AdminPasswordDialog& dialog = Password();
    dialog.show();
    Find<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("2604"));
    QApplication::processEvents();
    ASSERT_TRUE(dialog.grab().save(TestOutputQDir() + QStringLiteral("/admin_password.png")));
    EXPECT_EQ(dialog.size(), QSize(506, 157));
    // The prompt may be no wider than the distance between its left edge and the box's, otherwise
    // the two would overlap.
    EXPECT_LE(Find<QLabel>(dialog, "passwordPromptLabel")->width(),
              Find<QLineEdit>(dialog, "passwordEdit")->x() -
                  Find<QLabel>(dialog, "passwordPromptLabel")->x());
    // Each caption must leave eight pixels of its button free: on a button 80 wide, the text may
    // take up to 72.
    for (QPushButton* button : {Find<QPushButton>(dialog, "passwordOkButton"),
                                Find<QPushButton>(dialog, "passwordCancelButton")})
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
    EXPECT_EQ(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint, Qt::WindowFlags());
    dialog.hide();
}

}  // namespace
