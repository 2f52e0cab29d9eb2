#pragma once
// How far a reading can be trusted, as the readout marks it: a word on the readout, grey
// digits, an empty bar, and the reasons in words for its tooltip. The counter's results are
// marked from the fine estimate of the sound they counted (ResultCheck.h), fine readings from
// their own status.

#include <string>
#include <vector>

#include "measure/FineEstimator.h"
#include "measure/ResultCheck.h"

namespace kolebnik {

struct TReadingMarks {
    // "ok", "no-signal", "several-tones", "unsteady", "clipped", "miscounted" (the counter's
    // number is not the tone's); empty when the reading could not be checked.
    std::string Status;
    // The word on the readout: the status for a reader; empty for "ok" and unchecked.
    std::string Word;
    bool GreyDigits = false;
    bool EmptyBar = false;
    // The tooltip's lines: why the reading is marked, mains hum beside the tone.
    std::vector<std::string> Reasons;
};

TReadingMarks ClassicMarks(const TCheckedResult& Result);
TReadingMarks FineMarks(const TFineResult& Result);

}  // namespace kolebnik
