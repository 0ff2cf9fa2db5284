// What the operator sees of the four dialogs: every caption whole, nothing on top of anything
// else, inside the client area. The renders are left for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "tests/dialogs/calibration_fixture.h"
#include "tests/support/test_output_qt.h"

namespace {

class DialogRenderTest : public CalibrationFixture {
  protected:
    // Labels fitted to their captions must neither leave the client area nor run into another
    // control.
    static void ExpectLaidOutCleanly(QDialog* dialog) {
        const QRect client(QPoint(0, 0), dialog->size());
        const QList<QWidget*> controls = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* control : controls) {
            if (control->isHidden()) continue;
            const QString name =
                control->metaObject()->className() + QStringLiteral(" ") +
                (qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                : QString());
            EXPECT_TRUE(client.contains(control->geometry())) << name.toStdString();
            if (auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << name.toStdString();
            }
            for (QWidget* other : controls) {
                if (other == control || other->isHidden()) continue;
                EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                    << name.toStdString() << " overlaps " << other->metaObject()->className();
            }
        }
    }

    static void Render(QDialog* dialog, const QString& file) {
        QApplication::processEvents();
        const QString path = TestOutputQDir() + QStringLiteral("/") + file;
        EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
    }
};

TEST_F(DialogRenderTest, SinglePointCalibration) {
    Form3->setWindowTitle(QStringLiteral("标定白色"));
    Form3->show();
    EXPECT_EQ(Form3->size(), QSize(276, 187));
    Form3->Edit1->setText(QStringLiteral("-3276.8"));
    Form3->Edit2->setText(QStringLiteral("6553.5"));
    ExpectLaidOutCleanly(Form3);
    Render(Form3, QStringLiteral("form3_single_point_calibration.png"));
}

TEST_F(DialogRenderTest, ThreePointCalibration) {
    // The widest values the read-back can show.
    Model().SetCalibration('W', {{{65535, 65535}, {65535, 65535}, {65535, 65535}}});
    Form1->ColorCode = 'W';
    Form6->setWindowTitle(QStringLiteral("标定白色"));
    Form6->show();
    // A few pixels wider than the design where the font needs them for the widest value.
    EXPECT_EQ(Form6->height(), 213);
    EXPECT_GE(Form6->width(), 655);
    EXPECT_LE(Form6->width(), 655 + 12);
    EXPECT_EQ(Form6->Label15->text(), QStringLiteral("6553.5"));
    Form6->Edit1->setText(QStringLiteral("-3276.8"));
    Form6->Edit2->setText(QStringLiteral("6553.5"));
    ExpectLaidOutCleanly(Form6);
    Render(Form6, QStringLiteral("form6_three_point_calibration.png"));
}

TEST_F(DialogRenderTest, PassLimits) {
    Form4->setWindowTitle(QStringLiteral("合格设置 白色"));
    Form4->show();
    EXPECT_EQ(Form4->size(), QSize(362, 257));
    Form4->Edit1->setText(QStringLiteral("120.5"));
    Form4->Edit2->setText(QStringLiteral("80"));
    ExpectLaidOutCleanly(Form4);
    Render(Form4, QStringLiteral("form4_pass_limits.png"));
}

TEST_F(DialogRenderTest, PassLimitsWithReadBack) {
    Model().SetLimits('W', {65535, 65535});
    Form1->ColorCode = 'W';
    Form7->setWindowTitle(QStringLiteral("合格设置 白色"));
    Form7->show();
    EXPECT_EQ(Form7->size(), QSize(551, 233));
    EXPECT_EQ(Form7->Label5->text(), QStringLiteral("6553.5"));
    Form7->Edit1->setText(QStringLiteral("120.5"));
    Form7->Edit2->setText(QStringLiteral("80"));
    ExpectLaidOutCleanly(Form7);
    Render(Form7, QStringLiteral("form7_pass_limits_readback.png"));
}

TEST_F(DialogRenderTest, Panels) {
    Form1->show();
    Form1->Button1Click(nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(
        Form1->grab().save(TestOutputQDir() + QStringLiteral("/form1_calibration_panel.png")));
    Form1->Button2Click(nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(
        Form1->grab().save(TestOutputQDir() + QStringLiteral("/form1_pass_limit_panel.png")));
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
    const Row rows[] = {
        {Form3, true, {Form3->Button1, Form3->Edit1, Form3->Edit2}, QStringLiteral("标定颜色")},
        {Form4, false, {Form4->Edit1, Form4->Edit2, Form4->Button1}, QStringLiteral("合格设定")},
        {Form6,
         false,
         {Form6->Button1, Form6->Edit1, Form6->Edit2, Form6->ComboBox1},
         QStringLiteral("三点标定")},
        {Form7, true, {Form7->Edit1, Form7->Edit2, Form7->Button1}, QStringLiteral("合格设定")},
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
        do {
            if (w->focusPolicy() & Qt::TabFocus) visited.push_back(w);
            w = w->nextInFocusChain();
        } while (w != row.tabOrder.front() && visited.size() < 20);
        EXPECT_EQ(visited, row.tabOrder);
        for (QLabel* label : row.dialog->findChildren<QLabel*>())
            EXPECT_EQ(label->font().pixelSize(), 19) << label->text().toStdString();
        for (QPushButton* button : row.dialog->findChildren<QPushButton*>()) {
            EXPECT_EQ(button->font().pixelSize(), 16);
            EXPECT_EQ(button->size(), QSize(105, 33));
        }
    }
    EXPECT_EQ(Form6->ComboBox1->count(), 3);
    EXPECT_FALSE(Form6->ComboBox1->isEditable());
    EXPECT_EQ(Form6->ComboBox1->currentText(), QStringLiteral("低"));
}

}  // namespace
