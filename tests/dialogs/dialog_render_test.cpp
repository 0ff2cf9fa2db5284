// What the operator sees of the four dialogs: every caption whole, nothing on top of anything
// else, inside the client area. The renders are left for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/command_line.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/modal.h"
#include "tests/dialogs/calibration_fixture.h"
#include "tests/support/test_output_qt.h"

namespace {

// Shows the four calibration and pass-limit dialogs, and the two panels of the main window, at
// their widest values and saves pictures of them. The dialog tests show a dialog, type into its
// fields, pass it to ExpectLaidOutCleanly() for its geometry and then to Render() for the picture.
// Dialogs that display stored values need the model and the colour code set before they are shown,
// and Settle() before their labels are read. Two further tests press through the question about
// reversed limits and compare title bars, tab order, fonts and button sizes.
class DialogRenderTest : public CalibrationFixture {
  protected:
    // Labels fitted to their captions must neither leave the client area nor run into another
    // control.
    static void ExpectLaidOutCleanly(QDialog* dialog) {
        // A child's geometry is given in its parent's coordinates, so the client area starts at
        // 0,0 wherever the dialog stands on the screen.
        const QRect client(QPoint(0, 0), dialog->size());
        // Direct children only: the parts inside a combo box or an edit have geometry relative to
        // that control and could not be compared with the dialog's rectangle.
        const QList<QWidget*> controls = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* control : controls) {
            if (control->isHidden()) continue;
            // Names the control in a failure message: its class, and for a label its caption too,
            // since the labels share one class.
            const QString name =
                control->metaObject()->className() + QStringLiteral(" ") +
                (qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                : QString());
            EXPECT_TRUE(client.contains(control->geometry())) << name.toStdString();
            if (auto* label = qobject_cast<QLabel*>(control)) {
                // sizeHint() is the room the label needs for its whole text; a narrower label
                // would cut the caption off.
                EXPECT_GE(label->width(), label->sizeHint().width()) << name.toStdString();
            }
            for (QWidget* other : controls) {
                if (other == control || other->isHidden()) continue;
                // Controls that merely touch pass: one at x = 0 and 10 wide covers pixels 0 to 9,
                // and a neighbour at x = 10 does not intersect it.
                EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                    << name.toStdString() << " overlaps " << other->metaObject()->className();
            }
        }
    }

    static void Render(QDialog* dialog, const QString& file) {
        // Lets waiting layout and paint events run first, so the picture shows the texts just set.
        QApplication::processEvents();
        const QString path = TestOutputQDir() + QStringLiteral("/") + file;
        EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
    }
};

TEST_F(DialogRenderTest, SinglePointCalibration) {
    SinglePointCalibrationDialog& dialog = SinglePoint();
    dialog.setWindowTitle(QStringLiteral("标定白色"));
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(276, 187));
    // The longest texts a 16-bit count of tenths gives: -32768 is -3276.8 as a signed number and
    // 65535 is 6553.5 as an unsigned one.
    Find<QLineEdit>(dialog, "singlePointLiveValueEdit")->setText(QStringLiteral("-3276.8"));
    Find<QLineEdit>(dialog, "singlePointNominalValueEdit")->setText(QStringLiteral("6553.5"));
    ExpectLaidOutCleanly(&dialog);
    Render(&dialog, QStringLiteral("single_point_calibration.png"));
}

TEST_F(DialogRenderTest, ThreePointCalibration) {
    // The widest values the read-back can show.
    Model().SetCalibration('W', {{{65535, 65535}, {65535, 65535}, {65535, 65535}}});
    // Set before show(): the dialog reads back the values of this colour, which must be the one
    // stored in the model above.
    State().colourCode = 'W';
    ThreePointCalibrationDialog& dialog = ThreePoint();
    dialog.setWindowTitle(QStringLiteral("标定白色"));
    dialog.show();
    Settle();
    // A few pixels wider than the design where the font needs them for the widest value.
    EXPECT_EQ(dialog.height(), 213);
    // The width may grow from 655 to 667 pixels with the font, while the height has to stay exact.
    EXPECT_GE(dialog.width(), 655);
    EXPECT_LE(dialog.width(), 655 + 12);
    EXPECT_EQ(Find<QLabel>(dialog, "threePointHighPointNominalLabel")->text(),
              QStringLiteral("6553.5"));
    Find<QLineEdit>(dialog, "threePointLiveValueEdit")->setText(QStringLiteral("-3276.8"));
    Find<QLineEdit>(dialog, "threePointNominalValueEdit")->setText(QStringLiteral("6553.5"));
    ExpectLaidOutCleanly(&dialog);
    Render(&dialog, QStringLiteral("three_point_calibration.png"));
}

TEST_F(DialogRenderTest, PassLimits) {
    PassLimitsDialog& dialog = Limits();
    dialog.setWindowTitle(QStringLiteral("合格设置 白色"));
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(362, 257));
    // Typed after show(), because showing a pass-limit dialog empties its fields.
    Find<QLineEdit>(dialog, "passLimitsUpperEdit")->setText(QStringLiteral("120.5"));
    Find<QLineEdit>(dialog, "passLimitsLowerEdit")->setText(QStringLiteral("80"));
    ExpectLaidOutCleanly(&dialog);
    Render(&dialog, QStringLiteral("pass_limits.png"));
}

TEST_F(DialogRenderTest, PassLimitsWithReadBack) {
    // Limits are held in tenths, so 65535 has to appear as 6553.5, the widest stored limit the
    // label can get.
    Model().SetLimits('W', {65535, 65535});
    State().colourCode = 'W';
    PassLimitsReadbackDialog& dialog = LimitsReadback();
    dialog.setWindowTitle(QStringLiteral("合格设置 白色"));
    dialog.show();
    Settle();
    EXPECT_EQ(dialog.size(), QSize(551, 233));
    EXPECT_EQ(Find<QLabel>(dialog, "readBackStoredUpperLabel")->text(), QStringLiteral("6553.5"));
    Find<QLineEdit>(dialog, "readBackUpperEdit")->setText(QStringLiteral("120.5"));
    Find<QLineEdit>(dialog, "readBackLowerEdit")->setText(QStringLiteral("80"));
    ExpectLaidOutCleanly(&dialog);
    Render(&dialog, QStringLiteral("pass_limits_readback.png"));
}

TEST_F(DialogRenderTest, Panels) {
    Window().show();
    Click(Window(), "calibrationPanelButton");
    QApplication::processEvents();
    // Nothing is measured on the panels here; the test fails only if a picture cannot be saved or
    // a step before it fails.
    EXPECT_TRUE(Window().grab().save(TestOutputQDir() + QStringLiteral("/calibration_panel.png")));
    Click(Window(), "passLimitPanelButton");
    QApplication::processEvents();
    EXPECT_TRUE(Window().grab().save(TestOutputQDir() + QStringLiteral("/pass_limit_panel.png")));
}

// The question before limits the wrong way round, from each pass-limit dialog, its lines whole;
// 取消 sends nothing, 确定 sends them.
TEST_F(DialogRenderTest, TheQuestionBeforeReversedLimits) {
    // The buttons are looked up below as 取消 and 确定, so Qt's own Chinese texts have to be loaded
    // before a box opens.
    platform::LoadQtChinese(qApp, stderr);
    // Without a sink the question comes up as a real QMessageBox, which the handler below can
    // press.
    platform::SetQuestionSink(nullptr);
    State().colourCode = 'W';
    const struct {
        QLineEdit* upper;
        QLineEdit* lower;
        std::function<void()> set;
        const char* picture;
    } dialogs[] = {
        {Find<QLineEdit>(Limits(), "passLimitsUpperEdit"),
         Find<QLineEdit>(Limits(), "passLimitsLowerEdit"), [this] { Limits().setLimits(); },
         "pass_limits_reversed.png"},
        {Find<QLineEdit>(LimitsReadback(), "readBackUpperEdit"),
         Find<QLineEdit>(LimitsReadback(), "readBackLowerEdit"),
         [this] { LimitsReadback().setLimits(); }, "pass_limits_readback_reversed.png"},
    };
    for (const auto& d : dialogs) {
        for (const char* answer : {"取消", "确定"}) {
            SCOPED_TRACE(std::string(d.picture) + " " + answer);
            Model().ClearLog();
            d.upper->setText(QStringLiteral("5"));
            d.lower->setText(QStringLiteral("20"));
            // The question's text comes back from WhileBox() and is compared below; the last
            // function answers the box so that the handler can go on.
            const QString asked = WhileBox(
                [&] {
                    d.set();
                    Settle();
                },
                QString::fromLatin1(d.picture),
                [&](QMessageBox* box) { BoxButton(box, QString::fromUtf8(answer))->click(); });
            EXPECT_EQ(asked,
                      QStringLiteral("合格线上线值 5.0 低于下线值 20.0，仍按所填数值设定吗？"));
            // Only the first frame is compared, since the read-back dialog sends a read after its
            // setting. 5 is 50 tenths, 0x0032, and 20 is 200 tenths, 0x00C8.
            const bool sent = !Sent().empty() && Sent()[0] == Frame(command::kSetPassLimits,
                                                                    {'W', 0x00, 0x32, 0x00, 0xC8});
            EXPECT_EQ(sent, std::string(answer) == "确定");
        }
    }
}

}  // namespace

namespace {

TEST_F(DialogRenderTest, TitleBarsTabOrdersAndFonts) {
    struct Row {
        QDialog* dialog;
        bool closeBoxOnly;
        std::vector<QWidget*> tabOrder;
        QString caption;
    };
    // The dialogs are neither shown nor retitled here, so the captions compared are the ones they
    // start with.
    SinglePointCalibrationDialog& single = SinglePoint();
    PassLimitsDialog& limits = Limits();
    ThreePointCalibrationDialog& three = ThreePoint();
    PassLimitsReadbackDialog& readback = LimitsReadback();
    const Row rows[] = {
        {&single,
         true,
         {Find<QPushButton>(single, "singlePointSaveButton"),
          Find<QLineEdit>(single, "singlePointLiveValueEdit"),
          Find<QLineEdit>(single, "singlePointNominalValueEdit")},
         QStringLiteral("标定颜色")},
        {&limits,
         false,
         {Find<QLineEdit>(limits, "passLimitsUpperEdit"),
          Find<QLineEdit>(limits, "passLimitsLowerEdit"),
          Find<QPushButton>(limits, "passLimitsSetButton")},
         QStringLiteral("合格设定")},
        {&three,
         false,
         {Find<QPushButton>(three, "threePointSaveButton"),
          Find<QLineEdit>(three, "threePointLiveValueEdit"),
          Find<QLineEdit>(three, "threePointNominalValueEdit"),
          Find<QComboBox>(three, "threePointPointCombo")},
         QStringLiteral("三点标定")},
        {&readback,
         true,
         {Find<QLineEdit>(readback, "readBackUpperEdit"),
          Find<QLineEdit>(readback, "readBackLowerEdit"),
          Find<QPushButton>(readback, "readBackSetButton")},
         QStringLiteral("合格设定")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption.toStdString());
        EXPECT_EQ(row.dialog->windowTitle(), row.caption);
        const Qt::WindowFlags flags = row.dialog->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), !row.closeBoxOnly);
        EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), !row.closeBoxOnly);
        // The controls Tab visits, in order, starting from the first.
        std::vector<QWidget*> visited;
        QWidget* w = row.tabOrder.front();
        // The focus chain is a ring through labels and other widgets as well, so those without the
        // Tab bit in their focus policy are passed over. The test comes after the step because the
        // walk starts on the widget that also ends it; 20 visits is a stop for a chain that leads
        // elsewhere.
        do {
            if (w->focusPolicy() & Qt::TabFocus) visited.push_back(w);
            w = w->nextInFocusChain();
        } while (w != row.tabOrder.front() && visited.size() < 20);
        EXPECT_EQ(visited, row.tabOrder);
        // pixelSize() is -1 for a font set in points, so this also requires the size to be given
        // in pixels.
        for (QLabel* label : row.dialog->findChildren<QLabel*>())
            EXPECT_EQ(label->font().pixelSize(), 19) << label->text().toStdString();
        for (QPushButton* button : row.dialog->findChildren<QPushButton*>()) {
            EXPECT_EQ(button->font().pixelSize(), 16);
            EXPECT_EQ(button->size(), QSize(105, 33));
        }
    }
    EXPECT_EQ(Find<QComboBox>(three, "threePointPointCombo")->count(), 3);
    EXPECT_FALSE(Find<QComboBox>(three, "threePointPointCombo")->isEditable());
    EXPECT_EQ(Find<QComboBox>(three, "threePointPointCombo")->currentText(), QStringLiteral("低"));
}

}  // namespace
