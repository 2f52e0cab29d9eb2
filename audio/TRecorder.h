#pragma once
// The recording half. Every operation runs on the UI thread except WaveInProc,
// CheckTrigger and SplitStereo, which run on the wave-input driver's thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/TAudioSettings.h"
#include "platform/messages.h"
#include "platform/mm/mm.h"
#include "platform/streams.h"

namespace kolebnik::audio {

class TRecorder : public TAudioSettings {
  public:
    // UI thread. Creates the hidden window; the views outlive the recorder.
    TRecorder(TSharedSettings& Shared, const THalves& Halves, const TAudioEvents& Events);
    // Releases the ring and the window; the device is closed by then.
    ~TRecorder() override;

    // UI thread, never from a driver callback (OnRecord included): these call
    // the wave-input device. Open queues one buffer without starting input;
    // Start opens if needed, starts input and keeps all four buffers queued,
    // and on a recorder that already records returns True at once.
    bool Open();
    bool Start();
    // Finishes a live file, then closes the device; the callback delivers
    // nothing from its first step on. Returns Close's result, or False when
    // the live file could not be finished (never throws).
    bool Stop();
    // On a closed recorder: True, ErrorMsg "Recorder already closed". A
    // device that did not answer within a second is closed all the same:
    // False, ErrorMsg says so, and the recorder counts as closed.
    bool Close();
    // UI thread: input was started on the open device.
    bool Recording() const { return FDeviceOpen && FStarted; }
    // UI thread. Another format, also for an open device: it is stopped (a
    // live file, whose header holds the old format, is finished), the format
    // set through the setters (so with coupled settings the player's too) and
    // the device opened or started again as it was. A device already in that
    // format is left running. False, with ErrorMsg, when it could not be
    // stopped or opened again; a recording that does not start again raises
    // OnRecordStopped.
    bool Reformat(TChannels Channels, std::uint32_t SampleRate, TBPS Bits, bool Split);
    // Lets go of a device that would not close: its headers come back and
    // no driver touches the ring afterwards; the device closes by itself.
    void Abandon();
    // UI thread; only while the device is open.
    void Pause();
    void Resume();
    bool Paused() const { return FPaused; }
    // UI thread, whether or not the device is open: with Hold set no block is
    // delivered or written, as while paused.
    void HoldBlocks(bool Hold) { FPaused = Hold; }
    // A live file takes the blocks.
    bool ToFile() const { return FToFile; }
    // UI thread: ErrorMsg := message, a blank and the driver's text for code.
    void ReportError(mm::MMRESULT code, const std::string& message);

    // UI thread. The setters take effect from the next block.
    void SetNoSamples(std::uint16_t value);
    bool SplitChannels() const { return FSplitChannels; }
    // Only a stereo recorder splits; on a mono one the switch stays off.
    void SetSplitChannels(bool value);
    std::uint16_t TrigLevel() const { return FTrigLevel; }
    void SetTrigLevel(std::uint16_t value);
    bool Triggered() const { return FTriggered; }
    // Writing False re-arms the trigger.
    void SetTriggered(bool value) { FTriggered = value; }

    // UI thread. With LeftStream null the file stays open as a live file,
    // which receives every delivered block until Stop; its size fields are
    // brought up to date about once a second of sound, so that a program
    // killed hard leaves a valid file. The first write that fails ends the live
    // file: it is finished for what was written, recording goes on, and the
    // owner hears of it through OnLiveFileError. A recording that ends by
    // itself (the device went away, a buffer was refused) leaves the live file
    // open, its size fields brought up to date: the next Start appends to it,
    // and OnLiveFileGap says how much sound is missing and where. Stop, a new
    // file and a change of format finish it. A live file still open is
    // finished first. File errors of this call propagate as stream exceptions.
    void WriteWaveFile(const std::string& FileName, platform::TStream* LeftStream,
                       platform::TStream* RightStream);

  private:
    friend class TAudioPeer;  // tests: the handle, the window and the live file

    // A mono recorder cannot split: re-applying the switch clears it then.
    void ChannelsSet() override { SetSplitChannels(FSplitChannels); }

    // Driver thread: the wave-input callback; instance is the address of the
    // recorder's field in the component's halves.
    static void WaveInProc(mm::HWAVEIN handle, mm::UINT msg, mm::DWORD_PTR instance,
                           mm::DWORD_PTR param1, mm::DWORD_PTR param2);
    // Driver thread (from WaveInProc): the one-shot gate at FTrigLevel.
    bool CheckTrigger(const void* Block, std::uint16_t Size);
    // Driver thread (from WaveInProc): left packed in place, right to RP;
    // Size becomes the bytes of one channel.
    void SplitStereo(void* LP, void* RP, std::uint16_t& Size);
    // UI thread: the hidden window's procedure; hands a buffer back.
    void RecorderWndProc(platform::TMessage& message);
    // UI thread: queues the header at FHeadIndex; a refusal stops recording.
    bool AddNextBuffer();

    // AddNextBuffer's work: the driver's refusal, 0 when queued.
    mm::MMRESULT QueueHeadBuffer();
    // UI thread: an empty block came back, so the device delivers no more.
    void InputGaveUp();
    // UI thread: closes a device that gave up, keeping a live file for the
    // recording's return; Close's result.
    bool CloseAfterLoss();
    void KeepLiveFileForReturn();
    bool HoldsLiveFile();
    // UI thread, after the recorder stopped by itself: tells the owner.
    void RaiseRecordStopped(const std::string& Reason);
    // The driver's text for code; empty when it has none.
    static std::string DriverText(mm::MMRESULT code);
    void BlockArrived();
    // Driver thread: the device or the front lost sound before the next block.
    void SoundLost(mm::DWORD_PTR Frames, mm::DWORD_PTR Cause);
    void AppendToLiveFile(const char* block, std::uint16_t size);
    void WriteToLiveFile(const char* block, std::uint16_t size);
    void LiveFileFailed(const std::string& error, std::int64_t dataBytes);
    // Under FFileLock: what the input's loss took from the live file, by
    // the clock, up to the start of the block of `size` bytes that follows.
    double SecondsLostBefore(std::uint16_t size) const;
    // Under FFileLock: sound is missing where the next block goes; the owner
    // hears of it on the UI thread.
    void NoteLiveFileGap(double MissingSeconds, const std::string& Cause);
    void ReportLiveFileFailure();
    void ReportLiveFileGaps();
    std::unique_ptr<platform::TFileStream> TakeLiveFile(bool failedOnly);
    void FinishLiveFile();
    // The size fields, then the file on the disk; throws EStreamError.
    static void FinishOnDisk(platform::TFileStream& file);

    // Held by the callback while it appends and by the UI thread while it
    // takes the live file away, so a file is never finished or released under
    // an append that has already seen FToFile.
    std::mutex FFileLock;
    // Guarded by FFileLock: the sample bytes the live file's size fields last
    // described, whether a write to it failed, and the failure that is still
    // to be reported on the UI thread.
    std::int64_t FFileSizesAt = 0;
    bool FFileFailed = false;
    std::string FFileFailure;
    // Also guarded by FFileLock: when the last block was appended (about
    // when its sound ended), whether the input was lost since, and the lines
    // about missing sound still to be told on the UI thread.
    std::optional<std::chrono::steady_clock::time_point> FFileLastBlockAt;
    bool FFileInputLost = false;
    std::vector<std::string> FFileGaps;
    // The clock of FFileLastBlockAt; tests set their own.
    std::chrono::steady_clock::time_point (*FNow)() = &std::chrono::steady_clock::now;
    // Counts the opens of the device. Every hand-back post carries the count
    // of the open it belongs to, so a post left over from an earlier open
    // (handled after a Stop and a new Start) does not queue a header twice.
    std::atomic<std::uint32_t> FOpenCount{0};
    // Input was started on the open device (UI thread only).
    bool FStarted = false;

    const TAudioEvents& FEvents;
    mm::HWAVEIN FHandle = nullptr;
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FSplitChannels{false};
    std::atomic<std::uint16_t> FTrigLevel{0};
    std::atomic<bool> FTriggered{false};
    std::unique_ptr<platform::TFileStream> FFileStream;
    std::atomic<bool> FToFile{false};
    platform::HWND FWindow = 0;
};

}  // namespace kolebnik::audio
