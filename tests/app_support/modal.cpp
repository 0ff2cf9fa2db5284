/*
 * Answers a modal message box from inside its own event loop. A timer started before the blocking
 * call finds the box, checks its layout, saves a picture and hands it to the test, whose answer
 * lets the blocking call return.
 */
#include "tests/app_support/modal.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include "platform/message.h"
#include "tests/support/test_output_qt.h"

QString WhileBox(const std::function<void()>& open, const QString& picture,
                 const std::function<void(QMessageBox*)>& answer) {
    QString text;
    QTimer poll;
    int attempts = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // At 20 ms a tick this gives up after about five seconds and closes whatever modal window
        // is up, so that `open` can return.
        if (++attempts > 250) {  // never hang the suite on a box that does not come
            poll.stop();
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            return;
        }
        if (!box) return;
        // Stopped before the box is handled, so a tick during `answer` cannot handle it twice.
        poll.stop();
        text = box->text();
        // A line is wrapped only where it is wider than a box grows, and never cut.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisible()) continue;
            const QFontMetrics metrics(label->font());
            const int width = label->contentsRect().width();
            for (const QString& line : label->text().split(u'\n')) {
                // A line wider than its label passes only if the label has already grown to the
                // widest allowed.
                EXPECT_TRUE(metrics.horizontalAdvance(line) <= width ||
                            width >= platform::kWidestMessageLine)
                    << line.toStdString() << " in " << width << " px";
            }
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height())
                    << label->text().toStdString();
            }
        }
        EXPECT_TRUE(box->grab().save(TestOutputQDir() + u'/' + picture));
        answer(box);
    });
    poll.start(20);
    open();
    EXPECT_FALSE(text.isEmpty()) << "no box came up";
    return text;
}

QAbstractButton* BoxButton(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == caption) return b;
    ADD_FAILURE() << "no button " << caption.toStdString();
    // The first button, or null if the box has none; the failure is already recorded.
    return box->buttons().value(0);
}
