#pragma once
// Runs `fn` on `context`'s thread, queued behind what is already posted there. What `fn`
// captured on another thread reaches it ordered by Qt's event queue, which ThreadSanitizer cannot
// see into; the hand-off capture states that order (session/tsan_annotations.h).

#include <QMetaObject>
#include <QObject>
#include <utility>

#include "session/tsan_annotations.h"

template <typename Fn>
void PostQueued(QObject* context, Fn fn) {
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn), KELTAVO_TSAN_HAND_OFF]() mutable {
            KELTAVO_TSAN_ARRIVED;
            fn();
        },
        Qt::QueuedConnection);
}
