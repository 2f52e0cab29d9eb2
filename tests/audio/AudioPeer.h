#pragma once
// Tests only: what the component keeps to itself and a test must look at — the rings, the
// driver's callback state, the hidden windows, the live file and the mixer's line list — and
// the one state no setter reaches.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "audio/Audio.h"

namespace kolebnik::audio {

class TAudioPeer {
  public:
    using THeaders = std::array<std::unique_ptr<mm::WAVEHDR>, TAudioSettings::RingSize>;
    using TBuffers = std::array<std::unique_ptr<char[]>, TAudioSettings::RingSize>;

    static const THeaders& Headers(const TAudioSettings& Half) { return Half.FHeaders; }
    static const TBuffers& Buffers(const TAudioSettings& Half) { return Half.FBuffers; }
    static const TBuffers& HalfBuffers(const TAudioSettings& Half) { return Half.FHalfBuffers; }
    static std::int32_t HeadIndex(const TAudioSettings& Half) { return Half.FHeadIndex; }
    static std::int32_t TailIndex(const TAudioSettings& Half) { return Half.FTailIndex; }
    // Between the driver's open and close notifications.
    static bool Active(const TAudioSettings& Half) { return Half.FActive; }

    static mm::HWAVEIN Handle(const TRecorder& Recorder) { return Recorder.FHandle; }
    static platform::HWND Window(const TRecorder& Recorder) { return Recorder.FWindow; }
    static platform::TFileStream* LiveFile(const TRecorder& Recorder) {
        return Recorder.FFileStream.get();
    }
    // The clock by which the recorder tells how long its input was away.
    static void SetClock(TRecorder& Recorder, std::chrono::steady_clock::time_point (*Now)()) {
        Recorder.FNow = Now;
    }
    // The split switch set behind the setter's back, which keeps it off on a mono recorder.
    static void ForceSplitChannels(TRecorder& Recorder, bool Split) {
        Recorder.FSplitChannels = Split;
    }

    static platform::HWND FeedWindow(const TPlayer& Player) { return Player.FFeedWindow; }
    static platform::HWND CloseWindow(const TPlayer& Player) { return Player.FCloseWindow; }

    static mm::HMIXER MixerHandle(const TMixerSettings& Mixer) { return Mixer.FMixerHandle; }
    static const TMixDetails* Lines(const TMixerSettings& Mixer) { return Mixer.FLines.get(); }
    static platform::HWND MixerWindow(const TMixerSettings& Mixer) { return Mixer.FMixerWindow; }
};

}  // namespace kolebnik::audio
