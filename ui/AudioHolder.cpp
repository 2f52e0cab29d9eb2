/*
 * Owns the audio component and counts the commands running on it, so that a shutdown query
 * arriving meanwhile waits until the outermost command has returned.
 */
#include "ui/AudioHolder.h"

#include <QMetaObject>

#include "platform/messages.h"
#include "platform/mm/mm.h"

namespace kolebnik::ui {

audio::TAudio& TAudioHolder::Make() {
    FAudio = std::make_unique<audio::TAudio>([this](audio::TAudio*) { Release(); });
    audio::ApplyMainWindowStoredValues(*FAudio);
    return *FAudio;
}

void TAudioHolder::With(const std::function<void(audio::TAudio&)>& Command) {
    if (!FAudio) {
        return;
    }
    struct TCall {
        TAudioHolder& holder;
        explicit TCall(TAudioHolder& h) : holder(h) { ++holder.FCalls; }
        ~TCall() {
            // A command may start another through the event loop: the count then goes 1, 2, 1, 0,
            // and the query is queued at 0 only, to run after this call has unwound.
            if (--holder.FCalls == 0 && holder.FEndSessionPending) {
                holder.FEndSessionPending = false;
                QMetaObject::invokeMethod(
                    holder.FContext, [&holder = holder] { holder.EndSession(); },
                    Qt::QueuedConnection);
            }
        }
    } call(*this);
    Command(*FAudio);
}

void TAudioHolder::EndSession() {
    if (!FAudio) {
        return;
    }
    if (FCalls > 0) {
        FEndSessionPending = true;
        return;
    }
    platform::PostMessageA(FAudio->Window(), mm::WM_QUERYENDSESSION, 0, 0);
    platform::DispatchPostedMessages();
}

}  // namespace kolebnik::ui
