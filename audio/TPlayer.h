#pragma once
// The playback half. Every operation runs on the UI thread except WaveOutProc,
// which runs on the wave-output driver's thread (and on the calling thread for
// the open and close notifications).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/TAudioSettings.h"
#include "platform/messages.h"
#include "platform/mm/mm.h"
#include "platform/streams.h"

namespace kolebnik::audio {

class TPlayer : public TAudioSettings {
public:
    explicit TPlayer(TAudio* owner);
    ~TPlayer() override;

    bool Open();
    void PlayData(platform::TStream* LeftStream, platform::TStream* RightStream, std::uint16_t Loop);
    bool PlayFile(const std::string& FileName, std::uint16_t Loop);
    int FeedBuffer();
    void Stop();
    void GetVolume(std::uint16_t& LeftVolume, std::uint16_t& RightVolume);
    void SetVolume(std::uint16_t LeftVolume, std::uint16_t RightVolume);
    void ReportError(mm::MMRESULT code, const std::string& message);

    static void WaveOutProc(mm::HWAVEOUT handle, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                            mm::DWORD_PTR param2);
    void PlayerWndProc(platform::TMessage& message);
    void PlayerCloseWndProc(platform::TMessage& message);

    mm::HWAVEOUT FHandle = nullptr;
    std::uint16_t FLoopCount = 0;
    std::int32_t FReadPosition = 0;
    std::unique_ptr<platform::TFileStream> FFileStream;
    bool FRestorePending = false;
    std::unique_ptr<platform::TFileStream> FSourceStream;
    TChannels FSavedChannels = TChannels::Mono;
    TBPS FSavedBitsPerSample = TBPS::_8;
    std::uint16_t FSavedSampleRate = 0;
    std::atomic<bool> FClosing{false};
    platform::HWND FFeedWindow = 0;
    platform::HWND FCloseWindow = 0;
};

}  // namespace kolebnik::audio
