#pragma once
// Every ALSA call of the driver goes through its AlsaFailures' Check. A
// failure is kept with its code: the device, what was being done, ALSA's
// words for the error and what the library itself logged during the call
// ("Unknown PCM foo", "PulseAudio: Unable to connect: Connection refused"), so
// that the text of a code the front hands to the user says more than the bare
// errno.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/mm/mm.h"

namespace kolebnik::alsa {

// The failures of one driver's calls; each driver keeps its own, so that
// one driver's words never describe another's codes.
class AlsaFailures {
  public:
    // Any thread. Keeps a failure (a negative result) for Text and forgets
    // what the library logged on this thread so far.
    void Note(long long result, std::string_view device, std::string_view what);

    // Any thread. Returns result unchanged; `what` is empty for the device's
    // open and otherwise says what failed ("setting 44100 Hz").
    template <typename Result>
    Result Check(Result result, std::string_view device, std::string_view what) {
        Note(static_cast<long long>(result), device, what);
        return result;
    }

    // Any thread. The latest failure recorded with this code, in words
    // ("default: Connection refused"); ALSA's own text for a code not
    // recorded; empty for a code that is not ALSA's.
    std::string Text(mm::MMRESULT code) const;

  private:
    mutable std::mutex mutex_;
    std::map<mm::MMRESULT, std::string> texts_;
};

}  // namespace kolebnik::alsa
