#pragma once
// Fine mode of the measuring panel: the readout, the bar and the flash show the fine
// estimator's readings instead of the counter's. The readout's right-click menu switches it
// ("Fine resolution"); switched off, the panel shows the counter's last result again.

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "measure/BlockConsumer.h"
#include "measure/FineEstimator.h"
#include "measure/FineWorker.h"

namespace kolebnik::ui {

// The controls a reading is shown on.
struct TReadoutControls {
    QLabel* Readout = nullptr;
    QProgressBar* Bar = nullptr;
    QWidget* Indicator = nullptr;
    QTimer* FlashTimer = nullptr;
};

class TFineReadout : public QObject, public BlockConsumer {
    Q_OBJECT
  public:
    // ShowText puts a new text in the readout (the window keeps its look: live, stale, no
    // input); ShowClassic puts the counter's last result back on the controls. UI thread.
    TFineReadout(const TReadoutControls& Controls, std::function<void(const QString&)> ShowText,
                 std::function<void()> ShowClassic);
    // Stops the estimator's thread before anything it reports to is gone.
    ~TFineReadout() override;

    // UI thread.
    bool On() const { return FOn.load(std::memory_order_relaxed); }
    void SetOn(bool On);

    // Each reading, on the UI thread before it is shown, also while fine mode is off: Take
    // returns the reading to show (the clock correction applied). EndSample counts the samples
    // since the estimator last started afresh.
    using TTake = std::function<TFineResult(const TFineResult& Result, std::int64_t EndSample,
                                            std::int32_t SampleRate)>;
    void SetTake(TTake Take) { FTake = std::move(Take); }
    // Each reading shown in fine mode, once the readout and the bar show it: for its marks.
    void SetMarks(std::function<void(const TFineResult&)> Marks) { FMarks = std::move(Marks); }
    // The estimator also runs while fine mode is off when its readings are wanted elsewhere.
    // UI thread.
    void SetWanted(bool Wanted);
    // The channels the estimator reads (a reference tone on the right one): a new estimator
    // takes the next block, and no reading of the old one is shown. UI thread.
    void SetChoice(TFineChoice Choice);
    // The readout's right-click menu, for others to add to.
    QMenu* Menu() const { return FMenu; }
    // The menu below the readout, as the keyboard opens it.
    void ShowMenu();

    // Capture thread, as a consumer of the window's measuring session: a copy of the block's
    // left channel goes to the estimator while it runs (fine mode on, or its readings wanted).
    void BlockArrived(const TMeasuredBlock& Block) override;
    // UI thread: the sound has a gap (its device went away), so the estimator's window
    // starts afresh with the next block rather than span it.
    void RecordingStopped() override { FWorker->Restart(); }

  signals:
    // Fine mode was switched on or off.
    void Switched(bool On);

  private:
    void ShowMenu(const QPoint& At);
    struct TArrived {
        TFineResult Result;
        std::int64_t EndSample = 0;
        std::int32_t SampleRate = 0;
    };

    void ShowArrived();
    void Show(const TFineResult& Result, std::int64_t EndSample, std::int32_t SampleRate);
    bool Running() const { return On() || FWanted.load(std::memory_order_relaxed); }
    void ShowText(const QString& Text);
    std::unique_ptr<TFineWorker> NewWorker(TFineChoice Choice);

    TReadoutControls FControls;
    std::function<void(const QString&)> FShowText;
    std::function<void()> FShowClassic;
    QFont FReadoutFont;  // the readout's own font; words that do not fit get a smaller one
    QMenu* FMenu = nullptr;
    QAction* FFineResolution = nullptr;
    std::atomic<bool> FOn{false};
    std::atomic<bool> FWanted{false};
    TTake FTake;
    std::function<void(const TFineResult&)> FMarks;
    std::mutex FArrivedMutex;
    std::vector<TArrived> FArrived;  // readings not yet shown, oldest first
    // Last: its thread reports to the rest. Changed on the UI thread under FWorkerMutex, which
    // the capture thread holds while it hands a block over.
    std::mutex FWorkerMutex;
    std::unique_ptr<TFineWorker> FWorker;
};

}  // namespace kolebnik::ui
