/*
 * Turns a counter's result or a fine reading into the word, the greying and the tooltip lines of
 * the readout. Both entry points rely on MarksOf, which translates the fine estimate's status.
 * ClassicMarks first sends forced results to ForcedMarks, then compares the count with the fine
 * frequency and may overrule the status with "miscounted". Nothing is kept between calls.
 */
#include "measure/ReadingMarks.h"

#include <cmath>

#include "measure/FineText.h"

namespace kolebnik {
namespace {

// The counter's number is not the tone's when it is further from it than its own resolution:
// half a period a measuring period (the start-up crossing), one sample of the period's length,
// and the estimate's own uncertainty, twice over.
bool Miscounted(const TClassicResult& Classic, const TFineResult& Fine) {
    // Without a measuring period of its own the result is judged by the counter's gate length.
    const double length =
        Classic.PeriodSamples > 0 ? Classic.PeriodSamples : TFrequencyCounter::kGate;
    const double rate = Classic.Format.SampleRate;
    // At 48000 Hz over 48000 samples, a 1000 Hz tone known to 0.001 Hz gets 0.75 + 0.021 + 0.002,
    // about 0.77 Hz: 1000.5 passes, 1001 does not. Over 9600 samples the limit widens to about
    // 3.86 Hz.
    const double tolerance =
        0.75 * rate / length + Fine.FrequencyHz / length + 2.0 * Fine.UncertaintyHz;
    return std::abs(Classic.FrequencyHz - Fine.FrequencyHz) > tolerance;
}

std::string Hz(double Value, int Decimals) {
    return FixedText(Value, Decimals) + " Hz";
}

std::string Db(double Value) {
    return FixedText(Value, 1) + " dB";
}

// SecondToneHz must be set. The sign goes into the word: 6 reads "6.0 dB weaker", -3 reads "3.0 dB
// stronger".
std::string SecondToneReason(const TFineResult& Fine) {
    const double below = Fine.SecondToneBelowDb;
    return "a second tone at " + Hz(*Fine.SecondToneHz, 0) + ", " + Db(std::abs(below)) +
           (below >= 0.0 ? " weaker" : " stronger");
}

const char* const kNoTone = "no tone stands out of the noise";

// The fine estimate's own marks, the reasons first.
TReadingMarks MarksOf(const TFineResult& Fine) {
    TReadingMarks marks;
    marks.Status = FineStatusName(Fine.Status);
    // Word stays empty for Ok, so the readout shows none.
    if (Fine.Status != TFineStatus::Ok) {
        marks.Word = FineStatusWords(Fine.Status);
    }
    // Only NoSignal and Unsteady grey the digits; the other marked states leave the number
    // readable and explain it in the tooltip.
    switch (Fine.Status) {
        case TFineStatus::Ok:
            break;
        case TFineStatus::NoSignal:
            marks.GreyDigits = true;
            marks.EmptyBar = true;
            marks.Reasons.push_back(kNoTone);
            break;
        case TFineStatus::SeveralTones:
            // Without a known second tone the word stands alone, with no reason line.
            if (Fine.SecondToneHz) {
                marks.Reasons.push_back(SecondToneReason(Fine));
            }
            break;
        case TFineStatus::Unsteady:
            marks.GreyDigits = true;
            marks.Reasons.push_back("the frequency changed within the second");
            break;
        case TFineStatus::Clipped:
            marks.Reasons.push_back("the signal is clipped: samples held at full scale");
            break;
        case TFineStatus::NoReference:
            marks.Reasons.push_back(
                "the reference tone asked for on the other channel is not usable: the reading "
                "is not corrected by it");
            break;
    }
    // Hum is reported for every status, even Ok, and changes neither the word nor the digits.
    if (Fine.HumHz) {
        marks.Reasons.push_back("mains hum at " + Hz(*Fine.HumHz, 0) + ", " +
                                FixedText(Fine.HumLevelDbfs, 1) + " dBFS");
    }
    return marks;
}

// The same marks as MarksOf sets for this status, but with the caller's reason and no hum line.
TReadingMarks NoSignal(std::string Reason) {
    TReadingMarks marks;
    marks.Status = FineStatusName(TFineStatus::NoSignal);
    marks.Word = FineStatusWords(TFineStatus::NoSignal);
    marks.GreyDigits = true;
    marks.EmptyBar = true;
    marks.Reasons.push_back(std::move(Reason));
    return marks;
}

// A forced result counted no signal, whatever the sound held; a tone too weak for the
// counter's band is named, since fine resolution reads it.
TReadingMarks ForcedMarks(const std::optional<TFineResult>& Fine) {
    // Without a fine frequency there is no tone to name, so the general reason is given.
    if (!Fine || !Fine->HasFrequency()) {
        return NoSignal(kNoTone);
    }
    return NoSignal("the signal does not cross the counter's band of ±1000: the tone at " +
                    Hz(Fine->FrequencyHz, 1) + ", " + FixedText(Fine->LevelDbfs, 1) +
                    " dBFS, is too weak for it; fine resolution reads it");
}

}  // namespace

TReadingMarks ClassicMarks(const TCheckedResult& Result) {
    // Tested before the missing estimate: a forced result is marked as no signal even when there
    // is no fine estimate to check it by.
    if (Result.Classic.Forced) {
        return ForcedMarks(Result.Fine);
    }
    if (!Result.Fine) {
        // An empty Status means unchecked, which differs from "ok".
        return {};
    }
    TReadingMarks marks = MarksOf(*Result.Fine);
    // A reading greyed already keeps its own word. A clipped or several-tones one can still become
    // miscounted.
    const bool checkable = Result.Fine->HasFrequency() && !marks.GreyDigits;
    if (checkable && Miscounted(Result.Classic, *Result.Fine)) {
        marks.Status = "miscounted";
        marks.Word = "miscounted";
        marks.GreyDigits = true;
        // Put in front so the tooltip opens with the reason for the word shown; the estimate's own
        // reasons, such as clipping, follow.
        marks.Reasons.insert(marks.Reasons.begin(),
                             "the count is not the tone's " + Hz(Result.Fine->FrequencyHz, 2) +
                                 ": the signal changed as the count began, or noise or a level "
                                 "near the counter's band of ±1000 upset it");
    }
    return marks;
}

TReadingMarks FineMarks(const TFineResult& Result) {
    return MarksOf(Result);
}

}  // namespace kolebnik
