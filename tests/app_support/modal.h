#pragma once
// Driving a dialog that a handler shows modally (its exec() blocks the test).

#include <gtest/gtest.h>

#include <QDialog>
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
