#pragma once
// The fine reading as text: the frequency with only the digits its uncertainty supports.

#include <string>

#include "measure/FineEstimator.h"

namespace kolebnik {

// Digits after the point that put the last shown digit where the uncertainty's first
// significant digit is (0 to 9): 0.000037 Hz gives 5.
int FineDecimals(double UncertaintyHz);

// Value in fixed point with Decimals digits, whatever the locale: "997.30012".
std::string FixedText(double Value, int Decimals);

// The uncertainty rounded up to Decimals digits, so that it never claims too little: "0.00004".
std::string UncertaintyText(double UncertaintyHz, int Decimals);

// "997.30012 ±0.00004 Hz ok", "1000.3 ±0.2 Hz unsteady", or without a frequency the status
// alone in words: "no signal".
std::string FineReadingText(const TFineResult& Result);

// The readout's text in at most Width characters: the frequency with as many of the supported
// digits as fit (none after the point when only the whole hertz fit), or the status in words
// when it is not ok.
std::string FineReadoutText(const TFineResult& Result, int Width);

}  // namespace kolebnik
