#pragma once
// Tests only: a counter put in a state that a test needs and no short signal reaches.

#include "measure/CounterState.h"
#include "measure/FrequencyCounter.h"

namespace kolebnik {

class TFrequencyCounterPeer {
  public:
    static void SetState(TFrequencyCounter& Counter, const TCounterState& State) {
        Counter.FState = State;
    }
    static void SetFrequency(TFrequencyCounter& Counter, double Frequency) {
        Counter.FFrequency.store(Frequency);
    }
};

}  // namespace kolebnik
