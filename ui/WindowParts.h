#pragma once
// What the parts of the main window ask of each other, each view no more than its user needs:
// the input watch changes the readout's look (InputDisplay, the measuring panel) and reloads
// the mixer (MixerReload, the mixer console); the test panel's commands start the recorder
// through the watch (RecordingStarts). The window hands each part the views it needs.

#include <QString>

#include "audio/Audio.h"

namespace kolebnik::ui {

// Live: results come. Stale: the shown value is old. NoInput (compact window): the device is
// lost, a word instead of digits.
enum class TReadoutLook { Live, Stale, NoInput };

class InputDisplay {
  public:
    // The input is lost (Why, in the readout's hint), Look the readout's look meanwhile.
    virtual void ShowInputLost(const QString& Why, TReadoutLook Look) = 0;
    // The input is back: the readout shows the last result, stale until the next one.
    virtual void ShowInputBack() = 0;

  protected:
    ~InputDisplay() = default;
};

class MixerReload {
  public:
    // The mixer opened anew and its chosen line shown; false when it did not open.
    virtual bool Reload(audio::TAudio& Audio) = 0;

  protected:
    ~MixerReload() = default;
};

class RecordingStarts {
  public:
    // Starts the recorder; false when it did not start, which has been said.
    // RetryUntilItRecords: a device that did not open is tried again.
    virtual bool Start(audio::TAudio& Audio, bool RetryUntilItRecords) = 0;
    // The user stopped recording: a lost device is not tried again.
    virtual void StopRetrying() = 0;
    // A lost device is being tried again.
    virtual bool Retrying() const = 0;

  protected:
    ~RecordingStarts() = default;
};

}  // namespace kolebnik::ui
