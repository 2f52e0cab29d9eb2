#pragma once
// The main window's watch over its input: a recording that ended without being asked is said
// once, in the full window's log or, in the compact window, in a notice and on the readout;
// the device is tried again every 2 s until it records, and the mixer that went with it until
// it opens.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string>

#include "audio/Audio.h"
#include "measure/MeasuringSession.h"
#include "ui/AudioHolder.h"
#include "ui/StatusDisplay.h"
#include "ui/WindowLog.h"
#include "ui/WindowParts.h"

namespace kolebnik::ui {

// What the watch reaches of the rest of the window.
struct TWatchedParts {
    TAudioHolder& Audio;
    TMeasuringSession& Session;
    InputDisplay& Readout;
    MixerReload& Mixer;
    TStatusDisplay& Status;
    TWindowLog& Log;
};

class TInputWatch : public QObject, public RecordingStarts {
    Q_OBJECT
  public:
    // Window owns the watch's timer and notice. UI thread, as all of this but SoundLost.
    TInputWatch(QWidget* Window, const TWatchedParts& Parts, bool FullWindow);

    // For the record commands. A device that did not open is tried again when asked, and
    // always in the compact window, where nobody can press Start Record. The user takes over
    // from a retry under way.
    bool Start(audio::TAudio& Audio, bool RetryUntilItRecords) override;
    // A lost mixer is still tried again.
    void StopRetrying() override;
    bool Retrying() const override { return FRetryRecording; }
    // The mixer opened anew (see MixerReload); returns why it did not open, empty when it
    // did, and tries it again every 2 s until it does.
    std::string ReopenMixer(audio::TAudio& Audio);
    // Recording starts afresh on a new component: nothing lost is tried again, nothing said.
    void StartAfresh();

    // The component's OnRecordStopped: recording ended without being asked.
    void RecordStopped(const std::string& Reason);
    // The recorder's OnSoundLost, on the capture thread: the log says how much, and no result
    // spans it.
    void SoundLost(const audio::TSoundLoss& Loss);
    // The component's OnMixerLost: the bars stop following the device until the mixer opens
    // again.
    void MixerLost();

  private:
    void RecordingFailed(const std::string& Line);
    void ReportRecordingProblem(const std::string& Text);
    void RetryTimerTimer();
    void TryToResume(audio::TAudio& Audio);
    void InputBack();
    void KeepRetrying();

    QWidget* FWindow;
    TWatchedParts FParts;
    const bool FFullWindow;
    QTimer* RetryTimer = nullptr;        // owned by the window as its child
    QMessageBox* FProblemBox = nullptr;  // owned by the window as its child
    // What RetryTimer is bringing back: recording (until it records or the user starts or
    // stops recording himself), and the mixer (until it opens: it went with its device).
    bool FRetryRecording = false;
    bool FMixerLost = false;
};

}  // namespace kolebnik::ui
