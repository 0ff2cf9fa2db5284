#pragma once
// A control named where it is made. Tests and the tools reach controls by these names, so each
// says its window or dialog: a search from the main window may pass through another window
// before the main window's own control of that name.

#include <QLatin1String>
#include <QObject>

namespace platform {

template <typename T>
T* Named(T* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

}  // namespace platform
