#include "audio/TRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/WaveFormat.h"

namespace kolebnik::audio {
namespace {

constexpr mm::UINT HeaderSize = sizeof(mm::WAVEHDR);
// Posted by the callback to the recorder's window when a write to the live
// file failed.
constexpr mm::UINT LiveFileFailedMessage = 0x0400 + 960;
// Posted by the callback when sound is missing from the live file.
constexpr mm::UINT LiveFileGapMessage = 0x0400 + 961;
constexpr const char* LiveFileStopped = "Recording to file stopped: ";
// LParam of the post for an empty block; a block handed back posts 0.
constexpr platform::LPARAM EmptyBlock = 1;

int nextSlot(int index) {
    return (index + 1) % TAudioSettings::RingSize;
}

std::int16_t sampleAt(const std::uint8_t* block, std::size_t index) {
    std::int16_t sample;
    std::memcpy(&sample, block + 2 * index, 2);
    return sample;
}

// In place: frame k's left sample moves to k, which the loop has read already. Copies of a
// whole sample type, so that the loop is a plain (and vectorised) one.
template <typename Sample>
void SplitFrames(void* Interleaved, void* Right, std::size_t Frames) {
    auto* left = static_cast<std::uint8_t*>(Interleaved);
    auto* right = static_cast<std::uint8_t*>(Right);
    for (std::size_t k = 0; k < Frames; ++k) {
        Sample l;
        Sample r;
        std::memcpy(&l, left + 2 * k * sizeof(Sample), sizeof(Sample));
        std::memcpy(&r, left + (2 * k + 1) * sizeof(Sample), sizeof(Sample));
        std::memcpy(left + k * sizeof(Sample), &l, sizeof(Sample));
        std::memcpy(right + k * sizeof(Sample), &r, sizeof(Sample));
    }
}

}  // namespace

std::string TenthsOfSeconds(double Seconds) {
    const auto tenths = static_cast<long long>(std::llround(Seconds * 10));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string SoundLossText(const TSoundLoss& Loss) {
    const double seconds =
        static_cast<double>(Loss.Frames) / std::max<std::uint32_t>(Loss.SampleRate, 1);
    return TenthsOfSeconds(seconds) + " s of sound lost (" + Loss.Reason + ")";
}

TRecorder::TRecorder(TSharedSettings& Shared, const THalves& Halves, const TAudioEvents& Events)
    : TAudioSettings(Shared, Halves), FEvents(Events) {
    FWindow =
        platform::AllocateHWnd([this](platform::TMessage& message) { RecorderWndProc(message); });
}

TRecorder::~TRecorder() {
    FreeBuffers();
    platform::DeallocateHWnd(FWindow);
}

bool TRecorder::Open() {
    if (FDeviceOpen) {
        return true;
    }
    if (!RingComplete()) {
        FShared.SetErrorMsg(
            "Could not open the input device for recording: the buffers are not allocated");
        return false;
    }
    FHeadIndex = 0;
    FTailIndex = 0;
    ++FOpenCount;
    const mm::MMRESULT opened =
        mm::waveInOpen(&FHandle, static_cast<mm::UINT>(FShared.AudioDeviceID()), FWaveFormat.get(),
                       reinterpret_cast<mm::DWORD_PTR>(&TRecorder::WaveInProc),
                       reinterpret_cast<mm::DWORD_PTR>(&FHalves.Recorder),
                       mm::CALLBACK_FUNCTION | mm::WAVE_ALLOWSYNC);
    if (opened != mm::MMSYSERR_NOERROR) {
        Close();
        ReportError(opened, "Could not open the input device for recording: ");
        return false;
    }
    FDeviceOpen = true;
    ResetHeaders();
    for (auto& header : FHeaders) {
        const mm::MMRESULT prepared = mm::waveInPrepareHeader(FHandle, header.get(), HeaderSize);
        if (prepared != mm::MMSYSERR_NOERROR) {
            Close();
            ReportError(prepared, "Error preparing header for recording: ");
            return false;
        }
    }
    if (!AddNextBuffer()) {
        FShared.SetErrorMsg("Error adding next input buffer");
        return false;
    }
    return true;
}

bool TRecorder::Start() {
    // Queuing the held headers again would make the driver refuse them and
    // stop a recording that runs: the play-through commands start a running
    // recorder.
    if (FDeviceOpen && FStarted) {
        return true;
    }
    if (!Open()) {
        return false;
    }
    const mm::MMRESULT started = mm::waveInStart(FHandle);
    if (started != mm::MMSYSERR_NOERROR) {
        ReportError(started, "Error starting wave record: ");
        Close();
        return false;
    }
    FStarted = true;
    for (int i = 1; i < RingSize; ++i) {
        if (!AddNextBuffer()) {
            FShared.SetErrorMsg("Error adding next input buffer");
            return false;
        }
    }
    return true;
}

bool TRecorder::AddNextBuffer() {
    return QueueHeadBuffer() == mm::MMSYSERR_NOERROR;
}

mm::MMRESULT TRecorder::QueueHeadBuffer() {
    const mm::MMRESULT added =
        mm::waveInAddBuffer(FHandle, FHeaders[Slot(FHeadIndex)].get(), HeaderSize);
    if (added != mm::MMSYSERR_NOERROR) {
        CloseAfterLoss();
        ReportError(added, "Error adding input buffer");
        return added;
    }
    FHeadIndex = nextSlot(FHeadIndex);
    return mm::MMSYSERR_NOERROR;
}

bool TRecorder::Close() {
    if (!FDeviceOpen) {
        FShared.SetErrorMsg("Recorder already closed");
        return true;
    }
    // The front's reset returns the queued headers and waits for a callback
    // in progress; once it is back, no callback touches the ring or OnRecord.
    // Input has stopped even when the reset fails, so a later Start starts it
    // again rather than taking the device for a running one. A device that
    // did not answer was given up by the front: it has stopped and closes for
    // us all the same, which the caller hears of as a failure.
    FStarted = false;
    const mm::MMRESULT reset = mm::waveInReset(FHandle);
    if (reset != mm::MMSYSERR_NOERROR && reset != mm::WAVERR_ABANDONED) {
        FShared.SetErrorMsg("Error in waveInReset");
        return false;
    }
    for (auto& header : FHeaders) {
        const mm::MMRESULT unprepared =
            mm::waveInUnprepareHeader(FHandle, header.get(), HeaderSize);
        if (unprepared != mm::MMSYSERR_NOERROR) {
            ReportError(unprepared, "Error in waveInUnprepareHeader");
            return false;
        }
    }
    const mm::MMRESULT closed = mm::waveInClose(FHandle);
    if (closed != mm::MMSYSERR_NOERROR && closed != mm::WAVERR_ABANDONED) {
        FShared.SetErrorMsg("Error closing input device");
        return false;
    }
    FDeviceOpen = false;
    if (reset == mm::WAVERR_ABANDONED || closed == mm::WAVERR_ABANDONED) {
        ReportError(mm::WAVERR_ABANDONED, "Recording stopped:");
        return false;
    }
    return true;
}

void TRecorder::Abandon() {
    if (FDeviceOpen) {
        FStarted = false;
        mm::waveInAbandon(FHandle);
        FDeviceOpen = false;
    }
}

// Stop runs in the component's destructor and in window procedures, where
// nothing may throw: a live file whose size fields cannot be written is
// reported like a failed close. Its samples stay; it is closed all the same.
bool TRecorder::Stop() {
    // From here on the callback ignores every block, also those the reset
    // returns; nothing sets it again before the next open, whose notification
    // comes from within waveInOpen. So the live file is complete now, and is
    // finished before the device is stopped: a device that does not answer (a
    // frozen sound server) then delays no file, also when the end of the
    // program cuts the stop short.
    FActive = false;
    std::string fileError;
    try {
        FinishLiveFile();
    } catch (const platform::EStreamError& error) {
        fileError = std::string("Could not finish the WAV file: ") + error.what();
    }
    bool stopped = Close();
    if (!fileError.empty()) {
        FShared.SetErrorMsg(fileError);
        stopped = false;
    }
    return stopped;
}

// The pause and trigger states are the recorder's own and outlast the
// reopening, as they outlast any Stop and Start.
bool TRecorder::Reformat(TChannels Channels, std::uint32_t SampleRate, TBPS Bits, bool Split) {
    if (Channels == FChannels && SampleRate == FSampleRate && Bits == FBitsPerSample) {
        SetSplitChannels(Split);
        return true;
    }
    const bool wasOpen = FDeviceOpen;
    const bool wasRecording = Recording();
    // A live file kept for a lost input's return holds the old format too.
    if ((wasOpen || HoldsLiveFile()) && !Stop()) {
        // A device that did not answer was let go: that recording is over.
        if (wasRecording && !FDeviceOpen) {
            RaiseRecordStopped(FShared.ErrorMsg());
        }
        return false;
    }
    SetChannels(Channels);
    SetSampleRate(SampleRate);
    SetBitsPerSample(Bits);
    SetSplitChannels(Split);
    if (wasRecording && !Start()) {
        // Nobody asked for this recording to end: the owner hears of it.
        RaiseRecordStopped(FShared.ErrorMsg());
        return false;
    }
    return wasRecording || !wasOpen || Open();
}

void TRecorder::Pause() {
    if (FDeviceOpen) {
        FPaused = true;
    }
}

void TRecorder::Resume() {
    if (FDeviceOpen) {
        FPaused = false;
    }
}

void TRecorder::ReportError(mm::MMRESULT code, const std::string& message) {
    SetDriverError(message, DriverText(code).c_str());
}

std::string TRecorder::DriverText(mm::MMRESULT code) {
    char text[512] = {};
    mm::waveInGetErrorTextA(code, text, 255);
    return text;
}

void TRecorder::SetNoSamples(std::uint16_t value) {
    ChangeNoSamplesOfBoth(value);
}

void TRecorder::SetSplitChannels(bool value) {
    FSplitChannels = FChannels == TChannels::Stereo && value;
}

void TRecorder::SetTrigLevel(std::uint16_t value) {
    FTrigLevel = value;
}

void TRecorder::WaveInProc(mm::HWAVEIN, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                           mm::DWORD_PTR param2) {
    TRecorder* self = reinterpret_cast<const std::unique_ptr<TRecorder>*>(instance)->get();
    if (self == nullptr) {
        return;
    }
    switch (msg) {
        case mm::MM_WIM_OPEN:
            self->FActive = true;
            break;
        case mm::MM_WIM_CLOSE:
            self->FActive = false;
            break;
        case mm::MM_WIM_DATA:
            if (self->FActive) {
                self->BlockArrived();
            }
            break;
        case mm::MM_WIM_LOST:
            if (self->FActive) {
                self->SoundLost(param1, param2);
            }
            break;
        default:
            break;
    }
}

// The header that came with the message is not used: the driver returns the
// headers in the order queued, and FTailIndex names the one returned.
void TRecorder::BlockArrived() {
    const int tail = FTailIndex;
    char* left = FBuffers[Slot(tail)].get();
    char* right = FHalfBuffers[Slot(tail)].get();
    auto size = static_cast<std::uint16_t>(FHeaders[Slot(tail)]->dwBytesRecorded);
    if (!FPaused && CheckTrigger(left, size)) {
        if (FToFile) {
            AppendToLiveFile(left, size);
        }
        const auto& onRecord = FEvents.OnRecord;
        if (onRecord) {
            const bool split = FSplitChannels;
            if (split) {
                SplitStereo(left, right, size);
            }
            onRecord({.Left = left,
                      .Right = split ? right : nullptr,
                      .Size = size,
                      .Format = FWaveFormat.get()});
        }
    }
    // An empty block is not handed back: FTailIndex stays on it. Only a
    // device that gave up returns one, so it ends recording (on the UI thread),
    // whether or not it was delivered.
    if (size > 0) {
        platform::PostMessageA(FWindow, mm::MM_WIM_DATA, FOpenCount, 0);
        FTailIndex = nextSlot(tail);
    } else {
        platform::PostMessageA(FWindow, mm::MM_WIM_DATA, FOpenCount, EmptyBlock);
    }
}

// While paused nothing goes to the file, so nothing is missing from it.
void TRecorder::SoundLost(mm::DWORD_PTR Frames, mm::DWORD_PTR Cause) {
    const TSoundLoss loss{Frames, FWaveFormat->nSamplesPerSec,
                          Cause == mm::WIM_LOST_OVERRUN ? "the sound device's buffer overran"
                                                        : "the meter did not take it in time"};
    if (FToFile && !FPaused) {
        std::lock_guard lock(FFileLock);
        if (FFileStream && !FFileFailed) {
            NoteLiveFileGap(static_cast<double>(Frames) / loss.SampleRate, loss.Reason);
        }
    }
    if (FEvents.OnSoundLost) {
        FEvents.OnSoundLost(loss);
    }
}

void TRecorder::AppendToLiveFile(const char* block, std::uint16_t size) {
    std::lock_guard lock(FFileLock);
    if (FFileStream && !FFileFailed) {
        WriteToLiveFile(block, size);
    }
}

// Under FFileLock. The size fields are written after the samples they
// describe, so the file on disk is always a valid WAV file of the sound up to
// the last update.
void TRecorder::WriteToLiveFile(const char* block, std::uint16_t size) {
    const std::int64_t before = FFileStream->Position() - WaveHeaderSize;
    if (before + size > WaveMaxDataBytes) {
        LiveFileFailed("File \"" + FFileStream->FileName() +
                           "\" has reached the largest size of a WAV file, 4 GiB",
                       before);
        return;
    }
    if (FFileInputLost) {
        NoteLiveFileGap(SecondsLostBefore(size), "the input was lost");
    }
    const std::int64_t written = FFileStream->Write(block, size);
    if (written != size) {
        LiveFileFailed(FFileStream->ErrorText(platform::StreamWriteError), before + written);
        return;
    }
    FFileLastBlockAt = FNow();
    const std::int64_t dataBytes = before + size;
    if (dataBytes - FFileSizesAt < FWaveFormat->nAvgBytesPerSec) {
        return;
    }
    try {
        WriteWaveSizes(*FFileStream, dataBytes);
        FFileSizesAt = dataBytes;
    } catch (const platform::EStreamError& error) {
        LiveFileFailed(error.what(), dataBytes);
    }
}

// Under FFileLock, on the driver's thread: nothing more is written, a frame
// written in part is cut off, and the UI thread finishes the file and tells
// the owner.
void TRecorder::LiveFileFailed(const std::string& error, std::int64_t dataBytes) {
    FFileFailed = true;
    FToFile = false;
    const std::int64_t frameBytes = FWaveFormat->nBlockAlign;
    FFileStream->SetSize(WaveHeaderSize + dataBytes / frameBytes * frameBytes);
    FFileFailure = LiveFileStopped + error;
    platform::PostMessageA(FWindow, LiveFileFailedMessage, 0, 0);
}

// The last block arrived as its sound ended; the block that follows began its
// own duration before it arrives.
double TRecorder::SecondsLostBefore(std::uint16_t size) const {
    const std::chrono::duration<double> block(static_cast<double>(size) /
                                              FWaveFormat->nAvgBytesPerSec);
    const std::chrono::duration<double> lost = FNow() - block - *FFileLastBlockAt;
    return std::max(lost.count(), 0.0);
}

void TRecorder::NoteLiveFileGap(double MissingSeconds, const std::string& Cause) {
    FFileInputLost = false;
    const double at = static_cast<double>(FFileStream->Position() - WaveHeaderSize) /
                      FWaveFormat->nAvgBytesPerSec;
    FFileGaps.push_back("Live file: " + TenthsOfSeconds(MissingSeconds) + " s missing at " +
                        TenthsOfSeconds(at) + " s, " + Cause);
    platform::PostMessageA(FWindow, LiveFileGapMessage, 0, 0);
}

void TRecorder::ReportLiveFileGaps() {
    std::vector<std::string> gaps;
    {
        std::lock_guard lock(FFileLock);
        gaps.swap(FFileGaps);
    }
    for (const std::string& gap : gaps) {
        if (FEvents.OnLiveFileGap) {
            FEvents.OnLiveFileGap(gap);
        }
    }
}

// UI thread. A new live file, or a Stop, may have finished the failed file
// already; the failure is told all the same.
void TRecorder::ReportLiveFileFailure() {
    std::string failure;
    {
        std::lock_guard lock(FFileLock);
        failure.swap(FFileFailure);
    }
    if (failure.empty()) {
        return;
    }
    try {
        if (auto file = TakeLiveFile(true)) {
            FinishOnDisk(*file);
        }
    } catch (const platform::EStreamError& error) {
        failure += std::string("; could not finish the WAV file: ") + error.what();
    }
    if (FEvents.OnLiveFileError) {
        FEvents.OnLiveFileError(failure);
    }
}

bool TRecorder::CheckTrigger(const void* Block, std::uint16_t Size) {
    if (FTriggered || Size == 0) {
        return FTriggered;
    }
    const auto level = static_cast<std::int16_t>(FTrigLevel.load());
    const auto* bytes = static_cast<const std::uint8_t*>(Block);
    if (FBitsPerSample == TBPS::_16) {
        for (std::size_t k = 0; k < Size / 2u; ++k) {
            if (sampleAt(bytes, k) >= level) {
                FTriggered = true;
                break;
            }
        }
    } else {
        for (std::size_t k = 0; k < Size; ++k) {
            if (bytes[k] >= level) {
                FTriggered = true;
                break;
            }
        }
    }
    return FTriggered;
}

// The left channel is packed in place: each write lands at or behind the
// position read.
void TRecorder::SplitStereo(void* LP, void* RP, std::uint16_t& Size) {
    if (Size == 0) {
        return;
    }
    Size /= 2;
    if (FBitsPerSample == TBPS::_16) {
        SplitFrames<std::int16_t>(LP, RP, Size / 2);
    } else {
        SplitFrames<std::uint8_t>(LP, RP, Size);
    }
}

void TRecorder::RecorderWndProc(platform::TMessage& message) {
    if (message.Msg == LiveFileFailedMessage) {
        ReportLiveFileFailure();
        return;
    }
    if (message.Msg == LiveFileGapMessage) {
        ReportLiveFileGaps();
        return;
    }
    if (message.Msg != mm::MM_WIM_DATA || !FDeviceOpen || message.WParam != FOpenCount) {
        return;
    }
    if (message.LParam == EmptyBlock) {
        InputGaveUp();
    } else if (const mm::MMRESULT refused = QueueHeadBuffer()) {
        const std::string words = DriverText(refused);
        RaiseRecordStopped(words.empty() ? FShared.ErrorMsg() : words);
    }
}

// The device's own words for why it gave up: a start request on a device
// that runs is nothing to one that works, and one that went away refuses it
// with its error. A failed stop keeps its own message.
void TRecorder::InputGaveUp() {
    const mm::MMRESULT state = mm::waveInStart(FHandle);
    std::string reason = state != mm::MMSYSERR_NOERROR ? DriverText(state) : std::string();
    if (reason.empty()) {
        reason = "the input device returned an empty buffer";
    }
    if (CloseAfterLoss()) {
        FShared.SetErrorMsg("Recording stopped: " + reason);
    }
    RaiseRecordStopped(reason);
}

// The callback delivers nothing from here on, as after Stop, but the live
// file stays for the next Start.
bool TRecorder::CloseAfterLoss() {
    FActive = false;
    const bool closed = Close();
    KeepLiveFileForReturn();
    return closed;
}

// Sizes that describe all the sound the file got keep the file on the disk
// whole however long the input stays away. The loss is told at the next
// block, when it is known how long it lasted.
void TRecorder::KeepLiveFileForReturn() {
    std::lock_guard lock(FFileLock);
    if (!FFileStream || FFileFailed) {
        return;
    }
    FFileInputLost = FFileLastBlockAt.has_value();
    const std::int64_t dataBytes = FFileStream->Position() - WaveHeaderSize;
    try {
        WriteWaveSizes(*FFileStream, dataBytes);
        FFileSizesAt = dataBytes;
    } catch (const platform::EStreamError& error) {
        LiveFileFailed(error.what(), dataBytes);
    }
}

bool TRecorder::HoldsLiveFile() {
    std::lock_guard lock(FFileLock);
    return FFileStream != nullptr;
}

void TRecorder::RaiseRecordStopped(const std::string& Reason) {
    const TNotifyRecordStoppedEvent handler = FEvents.OnRecordStopped;
    if (handler) {
        handler(Reason);
    }
}

// Takes the live file away from the callback; with failedOnly, only a file
// whose write failed.
std::unique_ptr<platform::TFileStream> TRecorder::TakeLiveFile(bool failedOnly) {
    std::lock_guard lock(FFileLock);
    if (failedOnly && !FFileFailed) {
        return nullptr;
    }
    FToFile = false;
    return std::move(FFileStream);
}

void TRecorder::FinishLiveFile() {
    if (auto file = TakeLiveFile(false)) {
        FinishOnDisk(*file);
    }
}

// Once per live file, not per block: a sync costs a disk's round trip, and
// while recording the size fields written once a second keep the file valid
// for a program killed hard. A power loss after the stop keeps it whole.
void TRecorder::FinishOnDisk(platform::TFileStream& file) {
    FinishWaveHeader(file);
    file.Sync();
}

void TRecorder::WriteWaveFile(const std::string& FileName, platform::TStream* LeftStream,
                              platform::TStream* RightStream) {
    FinishLiveFile();
    if (FileName.empty()) {
        return;
    }
    auto file = std::make_unique<platform::TFileStream>(FileName, platform::TFileMode::fmCreate);
    WriteWaveHeader(*file, FormatRecord());
    if (LeftStream == nullptr) {
        // Published only now that the header is complete: the callback appends
        // as soon as it sees FToFile.
        {
            std::lock_guard lock(FFileLock);
            FFileStream = std::move(file);
            FFileSizesAt = 0;
            FFileFailed = false;
            FFileLastBlockAt.reset();
            FFileInputLost = false;
        }
        FToFile = true;
        return;
    }
    // A mono file takes the left stream alone, as the player does. A file the
    // disk cannot take whole is finished for what it took.
    try {
        AppendChannels(*file, *LeftStream, RightStream, FChannels, FBitsPerSample);
    } catch (const platform::EWriteError&) {
        FinishWaveHeader(*file);
        throw;
    }
    FinishWaveHeader(*file);
}

}  // namespace kolebnik::audio
