#pragma once
// Qt is not built with ThreadSanitizer, so the ordering its event queue gives a closure posted
// from the worker to the UI thread is invisible to it, and every such closure would look like a
// race. These macros state that ordering: release once the closure is built, acquire as it starts
// running. They compile to nothing in other builds.
//
// Qt moves the closure into storage of its own inside QMetaObject::invokeMethod, after the last
// line the caller controls, so a release written before that call does not cover the move. The
// hand-off is therefore a capture of its own, listed last so that it is moved after every other
// one, which releases at its final address:
//
//   QMetaObject::invokeMethod(context, [a, b, KELTAVO_TSAN_HAND_OFF] {
//       KELTAVO_TSAN_ARRIVED;
//       ...
//   }, Qt::QueuedConnection);

#if defined(__SANITIZE_THREAD__)
#define KELTAVO_TSAN_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELTAVO_TSAN_ENABLED 1
#endif
#endif

#ifdef KELTAVO_TSAN_ENABLED
#include <sanitizer/tsan_interface.h>
#define KELTAVO_TSAN_RELEASE(addr) __tsan_release(const_cast<void*>(static_cast<const void*>(addr)))
#define KELTAVO_TSAN_ACQUIRE(addr) __tsan_acquire(const_cast<void*>(static_cast<const void*>(addr)))
#else
#define KELTAVO_TSAN_RELEASE(addr) static_cast<void>(addr)
#define KELTAVO_TSAN_ACQUIRE(addr) static_cast<void>(addr)
#endif

namespace tsan {

// Releases wherever it is moved or copied to; Arrived() acquires at that same address.
class HandOff {
  public:
    HandOff() noexcept { KELTAVO_TSAN_RELEASE(this); }
    HandOff(const HandOff&) noexcept { KELTAVO_TSAN_RELEASE(this); }
    HandOff(HandOff&&) noexcept { KELTAVO_TSAN_RELEASE(this); }
    HandOff& operator=(const HandOff&) noexcept {
        KELTAVO_TSAN_RELEASE(this);
        return *this;
    }
    HandOff& operator=(HandOff&&) noexcept {
        KELTAVO_TSAN_RELEASE(this);
        return *this;
    }
    void Arrived() const noexcept { KELTAVO_TSAN_ACQUIRE(this); }
};

}  // namespace tsan

// The last capture of a closure posted to another thread, and the first statement of its body.
#define KELTAVO_TSAN_HAND_OFF tsanHandOff = ::tsan::HandOff()
#define KELTAVO_TSAN_ARRIVED tsanHandOff.Arrived()
