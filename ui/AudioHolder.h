#pragma once
// The main window's audio component, which the parts of the window run their commands on. The
// component destroys itself on the shutdown query (the desktop's log-out or a termination
// signal); a command of the component under way defers that query, so that the component is
// never destroyed under its own call.

#include <QObject>
#include <functional>
#include <memory>

#include "audio/Audio.h"

namespace kolebnik::ui {

class TAudioHolder {
  public:
    // Deferred work is queued to Context's thread, the UI thread. UI thread, as all of this.
    explicit TAudioHolder(QObject* Context) : FContext(Context) {}

    // A new component, as the main window's stored values have it; it releases itself from
    // here on the shutdown query.
    audio::TAudio& Make();
    // The pointer is cleared before the component's destructor runs, so whatever that
    // destructor lets run (it waits for the devices by handling messages) finds no component.
    void Release() { FAudio.reset(); }

    // The component; null once it destroyed itself or was released.
    audio::TAudio* Get() const { return FAudio.get(); }
    // Runs Command on the component when it still exists.
    void With(const std::function<void(audio::TAudio&)>& Command);
    // A command of the component is under way (one that waits for a device lets the event loop
    // run meanwhile).
    bool Busy() const { return FCalls > 0; }

    // The shutdown query, at once or once the command under way has ended.
    void EndSession();

  private:
    QObject* FContext;
    std::unique_ptr<audio::TAudio> FAudio;
    int FCalls = 0;
    bool FEndSessionPending = false;
};

}  // namespace kolebnik::ui
