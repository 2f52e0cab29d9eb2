#pragma once
// The main window's recorded sound, for the test panel's play and save commands: in the full
// window the recent past of both channels (see TRecentBlocks), in play-through mode the latest
// block only; in the compact window the streams stay empty.

#include <atomic>
#include <memory>

#include "platform/streams.h"

namespace kolebnik::ui {

struct TRecordedSound {
    // Made anew by the record commands; UI thread only.
    std::unique_ptr<platform::TRingStream> LeftData;
    std::unique_ptr<platform::TRingStream> RightData;
    // "Loop once", taken by the next play.
    bool LoopOnce = false;
    // "R P" is down: each block is played back as it comes. Read on the capture thread too.
    std::atomic<bool> PlayThrough{false};
};

}  // namespace kolebnik::ui
