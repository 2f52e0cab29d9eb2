#pragma once
// The recording half. Every operation runs on the UI thread except WaveInProc,
// CheckTrigger and SplitStereo, which run on the wave-input driver's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/TAudioSettings.h"
#include "platform/messages.h"
#include "platform/mm/mm.h"
#include "platform/streams.h"

namespace kolebnik::audio {

class TRecorder : public TAudioSettings {
public:
    explicit TRecorder(TAudio* owner);
    ~TRecorder() override;

    bool Open();
    bool Start();
    bool Stop();
    bool Close();
    void Pause();
    void Resume();
    bool AddNextBuffer();
    void ReportError(mm::MMRESULT code, const std::string& message);

    void SetNoSamples(std::uint16_t value);
    bool SplitChannels() const { return FSplitChannels; }
    void SetSplitChannels(bool value);
    std::uint16_t TrigLevel() const { return FTrigLevel; }
    void SetTrigLevel(std::uint16_t value);
    bool Triggered() const { return FTriggered; }
    void SetTriggered(bool value) { FTriggered = value; }

    // With LeftStream null the file stays open as a live file, which receives
    // every delivered block until Stop. A live file still open is finished
    // first. File errors propagate as stream exceptions.
    void WriteWaveFile(const std::string& FileName, platform::TStream* LeftStream,
                       platform::TStream* RightStream);

    // Driver thread.
    static void WaveInProc(mm::HWAVEIN handle, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                           mm::DWORD_PTR param2);
    bool CheckTrigger(const void* Block, std::uint16_t Size);
    void SplitStereo(void* LP, void* RP, std::uint16_t& Size);
    // UI thread.
    void RecorderWndProc(platform::TMessage& message);

    mm::HWAVEIN FHandle = nullptr;
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FSplitChannels{false};
    std::atomic<std::uint16_t> FTrigLevel{0};
    std::atomic<bool> FTriggered{false};
    std::unique_ptr<platform::TFileStream> FFileStream;
    std::atomic<bool> FToFile{false};
    platform::HWND FWindow = 0;

private:
    void BlockArrived();
    void AppendToLiveFile(const char* block, std::uint16_t size);
    void FinishLiveFile();
    bool Stereo16() const { return FBitsPerSample == TBPS::_16; }

    // Held by the callback while it appends and by the UI thread while it
    // takes the live file away, so a file is never finished or released under
    // an append that has already seen FToFile.
    std::mutex FFileLock;
    // Counts the opens of the device. Every hand-back post carries the count
    // of the open it belongs to, so a post left over from an earlier open
    // (handled after a Stop and a new Start) does not queue a header twice.
    std::atomic<std::uint32_t> FOpenCount{0};
    // Input was started on the open device (UI thread only).
    bool FStarted = false;
};

}  // namespace kolebnik::audio
