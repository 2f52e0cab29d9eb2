#pragma once
// How far the readout's number can be trusted, shown on the readout itself: a small word in its
// top band ("no signal", "several tones", "unsteady", "clipped", "miscounted"), grey digits, an
// empty bar, and the reasons in words in its tooltip; in fine mode the reading's 95 %
// uncertainty in the same band and its SNR in the tooltip. The counter's results reach the
// window through here: the capture thread hands each block to the UI thread, where the fine
// estimate of the second a result counted is made (about 3 ms a second of sound) before the
// result is shown, so that no result shows without its marks and they keep the counter's
// order with everything else a block changes.

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "measure/FineEstimator.h"
#include "measure/ReadingMarks.h"
#include "measure/RecordBlockHandler.h"
#include "measure/ResultCheck.h"

namespace kolebnik::ui {

class TReadoutMarks : public QObject {
    Q_OBJECT
  public:
    // Show gets each checked result on the UI thread, in the counter's order. UI thread, as
    // all of this but Check.
    TReadoutMarks(QLabel* Readout, QProgressBar* Bar, const TFrequencyCounter& Counter,
                  std::function<void(const TCheckedResult&)> Show);
    ~TReadoutMarks() override;

    // The counter's display and a consumer of its session: install and add it before
    // recording starts.
    TResultCheck& Check() { return *FCheck; }

    // A counter's result marked, a fine reading marked, the recorder out of its own format
    // (a file plays in another), or nothing to say (but the uncertainty mark's Uncertainty,
    // when one is given).
    void Mark(const TReadingMarks& Marks);
    void MarkFine(const TFineResult& Reading);
    void MarkForeignFormat(const TBlockFormat& Format, const TBlockFormat& Own);
    void Clear(const QString& Uncertainty = {});

    bool GreyDigits() const { return FGrey; }
    bool ForeignFormat() const { return FForeign; }
    // The tooltip's lines, first of all.
    const QStringList& Reasons() const { return FReasons; }

    // The bar at a position, or empty: neither the bar's blue nor its white, in either theme.
    void ShowBar(int Position, bool Empty);
    // The bar's and the marks' colours again, for a new desktop palette.
    void ApplyColours();

  private:
    QLabel* FReadout;
    QProgressBar* FBar;
    std::function<void(const TCheckedResult&)> FShow;
    QLabel* FStatusMark;
    QLabel* FUncertaintyMark;
    bool FGrey = false;
    bool FForeign = false;
    bool FBarEmpty = false;
    QStringList FReasons;
    std::unique_ptr<TResultCheck> FCheck;
};

}  // namespace kolebnik::ui
