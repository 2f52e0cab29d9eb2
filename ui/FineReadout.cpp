#include "ui/FineReadout.h"

#include <QFontMetrics>
#include <algorithm>

#include "measure/FineText.h"
#include "measure/FrequencyCounter.h"
#include "ui/Colours.h"
#include "ui/HandlerGuard.h"
#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

// Four readings a second, each over the last second of sound.
constexpr double kRefreshSeconds = 0.25;
const char* const kWaiting = "…";

}  // namespace

TFineReadout::TFineReadout(const TReadoutControls& Controls,
                           std::function<void(const QString&)> ShowText,
                           std::function<void()> ShowClassic)
    : QObject(nullptr),
      FControls(Controls),
      FShowText(std::move(ShowText)),
      FShowClassic(std::move(ShowClassic)),
      FReadoutFont(Controls.Readout->font()) {
    FMenu = new QMenu(Controls.Readout);
    FMenu->setObjectName("ReadoutMenu");
    FFineResolution = FMenu->addAction("Fine resolution");
    FFineResolution->setObjectName("FineResolution");
    FFineResolution->setCheckable(true);
    connect(FFineResolution, &QAction::toggled, this,
            [this](bool checked) { Guarded([&] { SetOn(checked); }); });
    Controls.Readout->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Controls.Readout, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Guarded([&] { ShowMenu(at); }); });
    FWorker = NewWorker({});
}

TFineReadout::~TFineReadout() {
    FWorker.reset();
}

std::unique_ptr<TFineWorker> TFineReadout::NewWorker(TFineChoice Choice) {
    return std::make_unique<TFineWorker>(
        kRefreshSeconds,
        [this](const TFineResult& Result, std::int64_t EndSample, std::int32_t SampleRate) {
            {
                const std::lock_guard lock(FArrivedMutex);
                FArrived.push_back({Result, EndSample, SampleRate});
            }
            QueueCall(this, [this] { Guarded([this] { ShowArrived(); }); });
        },
        Choice);
}

// The old estimator ends outside the lock, so that the capture thread does not wait for its
// last window; once it has ended, its readings still waiting are dropped, and the readout
// waits for the new one's.
void TFineReadout::SetChoice(TFineChoice Choice) {
    std::unique_ptr<TFineWorker> worker = NewWorker(Choice);
    {
        const std::lock_guard lock(FWorkerMutex);
        FWorker.swap(worker);
    }
    worker.reset();
    {
        const std::lock_guard lock(FArrivedMutex);
        FArrived.clear();
    }
    if (On()) {
        ShowText(kWaiting);
    }
}

// A popup rather than a modal menu, so that the message loop goes on while it is open.
void TFineReadout::ShowMenu(const QPoint& At) {
    FMenu->popup(FControls.Readout->mapToGlobal(At));
}

void TFineReadout::ShowMenu() {
    ShowMenu(FControls.Readout->rect().bottomLeft());
}

void TFineReadout::SetOn(bool On) {
    if (On == this->On()) {
        return;
    }
    const bool wasRunning = Running();
    FOn.store(On, std::memory_order_relaxed);
    FFineResolution->setChecked(On);
    // Readings still queued from before a switch show nothing (Show checks), and a new run
    // starts with a window of its own, unless the estimator runs on for others.
    if (!wasRunning) {
        FWorker->Restart();
    }
    if (On) {
        ShowText(kWaiting);
    } else {
        FControls.Readout->setFont(FReadoutFont);
        FShowClassic();
    }
    emit Switched(On);
}

void TFineReadout::SetWanted(bool Wanted) {
    if (Wanted && !Running()) {
        FWorker->Restart();
    }
    FWanted.store(Wanted, std::memory_order_relaxed);
}

void TFineReadout::BlockArrived(const TMeasuredBlock& Block) {
    if (Running()) {
        const std::lock_guard lock(FWorkerMutex);
        FWorker->BlockArrived(Block);
    }
}

// The readings cross from the estimator's thread under a lock of ours rather than inside Qt's
// queued call, so that the hand-over of what they share (the spectrum) is one a race checker
// sees.
void TFineReadout::ShowArrived() {
    std::vector<TArrived> arrived;
    {
        const std::lock_guard lock(FArrivedMutex);
        arrived.swap(FArrived);
    }
    for (const TArrived& reading : arrived) {
        Show(reading.Result, reading.EndSample, reading.SampleRate);
    }
}

// The readout shows as many of the digits the uncertainty supports as fit in it; the bar
// and the flash follow the reading as they follow the counter's. Without a frequency the bar
// empties.
void TFineReadout::Show(const TFineResult& Raw, std::int64_t EndSample, std::int32_t SampleRate) {
    if (!Running()) {
        return;
    }
    const TFineResult Result = FTake ? FTake(Raw, EndSample, SampleRate) : Raw;
    if (!On()) {
        return;
    }
    const QFontMetrics metrics(FReadoutFont);
    const int width = FControls.Readout->contentsRect().width() / metrics.horizontalAdvance('0');
    ShowText(QString::fromStdString(FineReadoutText(Result, width)));
    const int position = Result.HasFrequency() ? BarPosition(Result.FrequencyHz) : 0;
    FControls.Bar->setValue(std::clamp(position, 0, 100));
    SetFaceColour(FControls.Indicator, clAquaQ);
    if (!FControls.FlashTimer->isActive()) {
        FControls.FlashTimer->start();
    }
    if (FMarks) {
        FMarks(Result);
    }
}

// Words that are wider than the readout are shown smaller, so that they stay whole.
void TFineReadout::ShowText(const QString& Text) {
    QFont font = FReadoutFont;
    const int room = FControls.Readout->contentsRect().width() - 4;
    const int needed = QFontMetrics(font).horizontalAdvance(Text);
    if (needed > room) {
        font.setPixelSize(std::max(8, font.pixelSize() * room / needed));
    }
    if (font != FControls.Readout->font()) {
        FControls.Readout->setFont(font);
    }
    FShowText(Text);
}

}  // namespace kolebnik::ui
