#include "ui/MessageHooks.h"

#include <QCoreApplication>
#include <atomic>
#include <memory>

#include "platform/messages.h"
#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

// One dispatch queued at a time: a driver posting every block must not flood Qt's queue.
// The flag is cleared before the dispatch, so a post made while it runs queues the next.
// Each context's hooks have a flag of their own, which a dispatch still queued when the
// context ends keeps alive.
void WakeUp(const std::shared_ptr<std::atomic<bool>>& Queued) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && !Queued->exchange(true)) {
        QueueCall(app, [Queued] {
            Queued->store(false);
            platform::DispatchPostedMessages();
        });
    }
}

}  // namespace

void InstallMessageHooks() {
    platform::SetEventPumpHook([] { QCoreApplication::processEvents(); });
    auto queued = std::make_shared<std::atomic<bool>>(false);
    platform::SetWakeUpHook([queued] { WakeUp(queued); });
}

}  // namespace kolebnik::ui
