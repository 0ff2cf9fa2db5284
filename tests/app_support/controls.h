#pragma once
// A window's controls by their object names, as an operator reaches them: buttons clicked,
// menu actions triggered, a timer's tick. A name that is not there fails the test at once.
//
//   Click(Window(), "startStopButton");
//   Find<QLineEdit>(Window(), "plateEdit")->setText("京A12345");

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

template <typename T = QWidget>
T* Find(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QLatin1String(name));
    if (!found) {
        // Nothing sensible follows a control that is not there.
        std::fprintf(stderr, "no control named %s\n", name);
        std::abort();
    }
    return found;
}

// As the operator's click: nothing happens while the button is disabled.
inline void Click(const QObject& root, const char* button) {
    Find<QAbstractButton>(root, button)->click();
}

inline void Trigger(const QObject& root, const char* action) {
    Find<QAction>(root, action)->trigger();
}

// One tick of the named timer, as its timeout would come, whether it runs or was stopped.
inline void Tick(const QObject& root, const char* timer) {
    QMetaObject::invokeMethod(Find<QTimer>(root, timer), "timeout");
}
