#include "ui/MessageHooks.h"

#include <QCoreApplication>
#include <atomic>

#include "platform/messages.h"
#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

// One dispatch queued at a time: a driver posting every block must not flood Qt's queue.
// The flag is cleared before the dispatch, so a post made while it runs queues the next.
std::atomic<bool> DispatchQueued{false};

void DispatchNow() {
    DispatchQueued.store(false);
    platform::DispatchPostedMessages();
}

void WakeUp() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && !DispatchQueued.exchange(true)) {
        QueueCall(app, &DispatchNow);
    }
}

}  // namespace

void InstallMessageHooks() {
    platform::SetEventPumpHook([] { QCoreApplication::processEvents(); });
    platform::SetWakeUpHook(&WakeUp);
}

}  // namespace kolebnik::ui
