#pragma once
// The test panel's status: what the sound device does ("Idle", "Recording", "Playing") in
// Status, the buttons enabled for that state, and the blinks of recording (yellow and green with
// each block) and playing (red and blue with each played buffer).

#include <QString>

#include "ui/MainLayout.h"

namespace kolebnik::ui {

class TStatusDisplay {
  public:
    explicit TStatusDisplay(const TCommandControls& Controls) : FControls(Controls) {}

    // Value in Status, in black, and the buttons of that state. StopAllowed: in "Idle", Stop
    // Record is enabled (a lost device is tried again, and Stop Record is how the user says not
    // to resume). UI thread, as all of this.
    void Show(const QString& Value, bool StopAllowed);
    QString Text() const { return FControls.Status->text(); }

    void SetColour(const QColor& Colour) { SetStatusColour(FControls.Status, Colour); }
    void BlinkRecording();
    void BlinkPlaying();

  private:
    TCommandControls FControls;
};

}  // namespace kolebnik::ui
