#pragma once

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace kolebnik::ui {

#if defined(__SANITIZE_THREAD__)
// Only its address is used: the point both ends of a queued call name to the sanitizer.
inline char QueuedCallOrder;
#endif

// Runs Call on Receiver's thread from its event loop; any thread may queue. Whatever the calling
// thread wrote before (the values the call carries) is visible to the call: Qt's event queue
// orders that under its own lock. A Qt built without ThreadSanitizer hides that lock from the
// sanitizer, so under it both ends also say so explicitly, and the call travels on the heap:
// Qt's call object then holds the only pointer to it, written after the release and read only
// here (tests/tsan-qt.supp names this function for that read). The call goes with Qt's call
// object, on the receiver's thread, whether it ran or the receiver went away first: the queuing
// thread keeps no share of it, or its last release could free the call under the receiver.
template <class Call>
void QueueCall(QObject* Receiver, Call&& Work) {
#if defined(__SANITIZE_THREAD__)
    auto work = std::make_shared<std::decay_t<Call>>(std::forward<Call>(Work));
    __tsan_release(&QueuedCallOrder);
    QMetaObject::invokeMethod(
        Receiver,
        [work = std::move(work)] {
            __tsan_acquire(&QueuedCallOrder);
            (*work)();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(Receiver, std::forward<Call>(Work), Qt::QueuedConnection);
#endif
}

}  // namespace kolebnik::ui
