#pragma once
// Driving a dialog that a handler shows modally (its exec() blocks the test).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>

// Runs `open` (a handler that shows `dialog` modally) and, inside the dialog's event loop,
// `inside`; the dialog is closed afterwards if it is still up.
inline void WhileModal(QDialog* dialog, const std::function<void()>& open,
                       const std::function<void()>& inside) {
    bool ran = false;
    QTimer::singleShot(0, dialog, [&] {
        ran = true;
        inside();
        if (dialog->isVisible()) dialog->done(0);
    });
    open();
    EXPECT_TRUE(ran) << "the dialog was not shown modally";
}

// Runs `open`, which shows a real message box (no sink set); inside the box's loop the box is
// saved to `picture` in the test output, checked for lines that do not fit, and handed to
// `answer`, which closes it. Returns the box's text ("" when none came up).
QString WhileBox(const std::function<void()>& open, const QString& picture,
                 const std::function<void(QMessageBox*)>& answer);
// The box's button with `caption`.
QAbstractButton* BoxButton(QMessageBox* box, const QString& caption);
