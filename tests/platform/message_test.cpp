/*
 * Drives the message and question functions in two ways: through sinks that catch the text with no
 * window, and through real QMessageBox windows. A real box blocks its caller in a nested event
 * loop, so those tests start a repeating timer first and let its callback read the box and close
 * it. The sinks outlive a single call and are shared by the whole process. Tests that install one
 * therefore remove it again, and tests that need a real box clear it before they start.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

#include "platform/message.h"
#include "tests/support/test_output_qt.h"

namespace {

TEST(MessageSink, ReceivesMessagesAndErrorsInsteadOfABox) {
    QStringList seen;
    // The sink holds a reference to the local list, so it has to be cleared before this test
    // returns.
    platform::SetMessageSink([&](const QString& text) { seen << text; });
    ShowMessage(QStringLiteral("保存完成"));
    platform::ShowError(QStringLiteral("“x”不是有效的数值"));
    platform::ClearMessageSink();
    // Both calls arrive in call order with their text unchanged; nothing in the text marks the
    // second as an error.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("保存完成"), QStringLiteral("“x”不是有效的数值")}));
}

TEST(MessageSink, RecorderRestoresTheSinkBeforeIt) {
    QStringList outer;
    platform::SetMessageSink([&](const QString& text) { outer << text; });
    {
        // From here to the end of the block the recorder takes the messages; its destructor puts
        // the outer sink back. The outer list therefore misses 标定失败 and gets only 设定成功.
        platform::MessageRecorder inner;
        ShowMessage(QStringLiteral("标定失败"));
        EXPECT_EQ(inner.Texts(), QStringList{QStringLiteral("标定失败")});
    }
    ShowMessage(QStringLiteral("设定成功"));
    platform::ClearMessageSink();
    EXPECT_EQ(outer, QStringList{QStringLiteral("设定成功")});
}

TEST(MessageSink, MayClearItselfWhileItRuns) {
    int calls = 0;
    // Clearing from inside the call drops the registration of the very function that is running.
    // The code that calls the sink must keep it alive until it returns.
    platform::SetMessageSink([&](const QString&) {
        ++calls;
        platform::ClearMessageSink();
    });
    ShowMessage(QStringLiteral("a"));
    // Catches the second message, which would otherwise open a real box with nobody to press OK.
    platform::MessageRecorder after;
    ShowMessage(QStringLiteral("b"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(after.Texts(), QStringList{QStringLiteral("b")});
}

TEST(MessageTitle, IsTheApplicationsDisplayName) {
    // The display name belongs to the whole application, so it is saved here and put back for the
    // tests that follow.
    const QString previous = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Keltavo"));
    EXPECT_EQ(platform::MessageTitle(), QStringLiteral("Keltavo"));
    QGuiApplication::setApplicationDisplayName(previous);
}

// Finds a button by its exact caption. On a miss it records a failure and still returns the first
// button, so that the caller has something to click and the box can close; with no buttons at all
// the result is null.
QAbstractButton* ButtonCalled(QMessageBox* box, const char* caption) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QString::fromUtf8(caption)) return b;
    ADD_FAILURE() << "no button " << caption;
    return box->buttons().value(0);
}

// Values copied out while the box is open, because the box may be gone once the call that showed
// it returns. If no box is ever found, the defaults stay and the checks on title, text and button
// count fail.
struct OpenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool okButton = false;
    bool modal = false;
    int ticksWhileOpen = 0;
};

// Shows a real box through `show` and, from inside its nested event loop, reads it, saves a
// picture of it and presses OK.
OpenBox ShowAndAccept(const std::function<void()>& show, const QString& pictureName) {
    OpenBox seen;
    int ticks = 0;
    QTimer ticker;
    // Nothing ticks until an event loop runs, so the count shows that the box's own loop serves
    // other timers.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QTimer closer;
    int attempts = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // At 20 ms a try, 250 tries give up after about five seconds.
        if (++attempts > 250) {  // never hang the suite on a box we cannot see
            closer.stop();
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            return;
        }
        // Five ticks at 10 ms keep the box open for at least about 50 ms before it is read.
        if (!box || ticks < 5) return;
        // Stopped before the box is read and clicked, so that no later timeout handles the same
        // box twice.
        closer.stop();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = static_cast<int>(box->buttons().size());
        seen.okButton = box->button(QMessageBox::Ok) != nullptr;
        seen.modal = box->isModal();
        seen.ticksWhileOpen = ticks;
        box->grab().save(TestOutputQDir() + u'/' + pictureName);
        // The click ends the nested loop, so everything needed from the box has to be read above.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    });
    closer.start(20);
    // Blocks until the callback has closed the box; only then is the snapshot filled in.
    show();
    return seen;
}

TEST(MessageBox, IsModalWithOneOkButtonAndLetsTimersTick) {
    // A sink left in place would swallow the text and no box would open.
    platform::ClearMessageSink();
    const OpenBox box = ShowAndAccept([] { ShowMessage(QStringLiteral("编号设置成功")); },
                                      QStringLiteral("platform_message_box.png"));
    EXPECT_EQ(box.title, platform::MessageTitle());
    EXPECT_EQ(box.text, QStringLiteral("编号设置成功"));
    // NoIcon is also the snapshot's default, so the other checks are what prove that a box was
    // seen.
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_TRUE(box.okButton);
    EXPECT_TRUE(box.modal);
    EXPECT_GE(box.ticksWhileOpen, 5) << "timers must keep ticking while the box is open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MessageBox, ErrorBoxCarriesTheErrorIcon) {
    platform::ClearMessageSink();
    const OpenBox box =
        ShowAndAccept([] { platform::ShowError(QStringLiteral("“12,5”不是有效的数值")); },
                      QStringLiteral("platform_error_box.png"));
    EXPECT_EQ(box.title, platform::MessageTitle());
    EXPECT_EQ(box.text, QStringLiteral("“12,5”不是有效的数值"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_TRUE(box.okButton);
}

// A real question box: 取消 is what Enter, Esc and the close box mean; only 确定 confirms. The
// sink answers instead of a box while it is set.
TEST(QuestionBox, OnlyConfirmSaysYes) {
    platform::ClearMessageSink();
    platform::SetQuestionSink(nullptr);
    // The 13 bytes count two for each Chinese character: 3 x 2 + 7 = 13. Cutting at 12 loses the
    // final 7.
    const QString question = QStringLiteral(
        "设备编号“粤交检2024-07”有 13 字节，仪器只保存前 12 "
        "字节。\n将写入：“粤交检2024-0”\n确定写入吗？");
    // One entry for each way to leave the box, with the answer that Confirm must then return.
    const struct {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        bool confirmed;
    } cases[] = {
        {"确定", [](QMessageBox* box) { ButtonCalled(box, "确定")->click(); }, true},
        {"取消", [](QMessageBox* box) { ButtonCalled(box, "取消")->click(); }, false},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"close box", [](QMessageBox* box) { box->close(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString shown;
        QTimer closer;
        int attempts = 0;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (++attempts > 250) {
                closer.stop();
                // A forced close leaves the shown text empty, so the comparison after Confirm
                // fails even in the cases that expect a no.
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                return;
            }
            if (!box) return;
            closer.stop();
            shown = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->buttons().size(), 2);
            // The default button is the one Enter presses, which is why the Enter case expects a
            // no.
            EXPECT_EQ(box->defaultButton(), ButtonCalled(box, "取消"));
            box->grab().save(TestOutputQDir() + QStringLiteral("/platform_question_box.png"));
            c.answer(box);
        });
        closer.start(20);
        // Confirm returns only after the timer callback has answered, so the locals it refers to
        // are still alive.
        EXPECT_EQ(platform::Confirm(question), c.confirmed);
        EXPECT_EQ(shown, question);
    }

    QStringList asked;
    platform::SetQuestionSink([&](const QString& text) {
        asked << text;
        return true;
    });
    // No timer is waiting to close a box here, so the sink has to answer for the call to return.
    EXPECT_TRUE(platform::Confirm(QStringLiteral("q")));
    platform::SetQuestionSink(nullptr);
    EXPECT_EQ(asked, QStringList{QStringLiteral("q")});
}

TEST(QuestionBox, TheRecorderAnswersAndRestoresTheSinkBeforeIt) {
    // Says yes, the opposite of the recorder's first answer, so each reply shows which of the two
    // gave it.
    platform::SetQuestionSink([](const QString&) { return true; });
    {
        platform::MessageRecorder recorder;
        // A recorder answers no until told otherwise, and it logs the question in either case.
        EXPECT_FALSE(platform::Confirm(QStringLiteral("a")));
        recorder.AnswerQuestions(true);
        EXPECT_TRUE(platform::Confirm(QStringLiteral("b")));
        EXPECT_EQ(recorder.Questions(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_TRUE(recorder.Texts().isEmpty()) << "a question is no message";
    }
    EXPECT_TRUE(platform::Confirm(QStringLiteral("c")));
    platform::SetQuestionSink(nullptr);
}

}  // namespace
