#include "audio/TPlayer.h"

#include <utility>

#include "audio/WaveFormat.h"

namespace kolebnik::audio {
namespace {

constexpr const char* SpoolFileName = "PLAY.TMP";
constexpr const char* OpenError = "Could not open the output device for playing: ";
constexpr const char* AbandonedError = "Playing stopped:";

std::string DriverText(mm::MMRESULT code) {
    char text[mm::MAXERRORLENGTH] = {};
    mm::waveOutGetErrorTextA(code, text, mm::MAXERRORLENGTH - 1);
    return text;
}

std::int32_t nextIndex(std::int32_t index) {
    return (index + 1) % TAudioSettings::RingSize;
}

std::int32_t previousIndex(std::int32_t index) {
    return (index + TAudioSettings::RingSize - 1) % TAudioSettings::RingSize;
}

}  // namespace

TPlayer::TPlayer(TSharedSettings& Shared, const THalves& Halves, const TAudioEvents& Events)
    : TAudioSettings(Shared, Halves), FEvents(Events) {
    FFeedWindow =
        platform::AllocateHWnd([this](platform::TMessage& message) { PlayerWndProc(message); });
    FCloseWindow = platform::AllocateHWnd(
        [this](platform::TMessage& message) { PlayerCloseWndProc(message); });
}

TPlayer::~TPlayer() {
    FreeBuffers();
    platform::DeallocateHWnd(FFeedWindow);
    platform::DeallocateHWnd(FCloseWindow);
}

bool TPlayer::Open() {
    if (FDeviceOpen) {
        return true;
    }
    if (!RingComplete()) {
        FShared.SetErrorMsg(std::string(OpenError) + "the buffers are not allocated");
        return false;
    }
    FHeadIndex = 0;
    FQueued = 0;
    FTailIndex = 1;
    // A close requested by the previous device's last buffer is over; left
    // set, the first feed would take it back and move this device's tail.
    FClosing = false;
    FHeldBufferEvent = false;
    const mm::MMRESULT code =
        mm::waveOutOpen(&FHandle, static_cast<mm::UINT>(FShared.AudioDeviceID()), FWaveFormat.get(),
                        reinterpret_cast<mm::DWORD_PTR>(&TPlayer::WaveOutProc),
                        reinterpret_cast<mm::DWORD_PTR>(&FHalves.Player),
                        mm::CALLBACK_FUNCTION | mm::WAVE_ALLOWSYNC);
    if (code != mm::MMSYSERR_NOERROR) {
        ReportError(code, OpenError);
        return false;
    }
    FDeviceOpen = true;
    ResetHeaders();
    return true;
}

void TPlayer::PlayData(platform::TStream* LeftStream, platform::TStream* RightStream,
                       std::uint16_t Loop) {
    if (ClosePending()) {
        CloseNow();
    }
    if (!Open()) {
        return;
    }
    if (LeftStream == nullptr || LeftStream->Size() <= 0) {
        return;
    }
    SpoolAndStart(Loop, [&](platform::TStream& spool) {
        AppendChannels(spool, *LeftStream, RightStream, FChannels, FBitsPerSample);
    });
}

// A new play creates the spool file and fills the ring; sound handed over
// while one runs is appended and reached by the feeds. Nothing of a request
// that failed half-way is played: the spool file it created goes, and the
// device it opened closes (which also restores a file's format).
void TPlayer::SpoolAndStart(std::uint16_t Loop,
                            const std::function<void(platform::TStream&)>& append) {
    const bool newPlay = !FFileStream;
    try {
        if (newPlay) {
            FFileStream = std::make_unique<platform::TFileStream>(SpoolFileName,
                                                                  platform::TFileMode::fmCreate);
            FLoopCount = Loop;
            FReadPosition = 0;
        } else {
            FFileStream->Seek(0, platform::TSeekOrigin::soEnd);
        }
        append(*FFileStream);
    } catch (...) {
        if (newPlay) {
            FFileStream.reset();
        }
        EndPlayIfNothingQueued();
        throw;
    }
    if (newPlay && FillRing() == 0) {
        EndPlayIfNothingQueued();
    }
}

int TPlayer::FillRing() {
    int queued = 0;
    for (int free = RingSize - FQueued; free > 0; --free) {
        queued += FeedOne() ? 1 : 0;
    }
    return queued;
}

// Only the UI thread moves the head, so a moved head means a queued buffer.
bool TPlayer::FeedOne() {
    const std::int32_t head = FHeadIndex;
    FeedBuffer();
    return FHeadIndex != head;
}

int TPlayer::FeedBuffer() {
    // With all four headers at the driver the one at the head is still
    // playing: its buffer is not to be touched.
    if (!FFileStream || FQueued >= RingSize) {
        return 0;
    }
    const std::size_t slot = Slot(FHeadIndex);
    const auto bytes = static_cast<int>(ReadSpool(FBuffers[slot].get()));
    if (bytes <= 0) {
        FFileStream.reset();
        return bytes;
    }
    mm::WAVEHDR& header = *FHeaders[slot];
    header.dwBufferLength = static_cast<mm::DWORD>(bytes);
    header.dwFlags = 0;
    header.dwLoops = 0;
    if (const mm::MMRESULT code = mm::waveOutPrepareHeader(FHandle, &header, sizeof header)) {
        ReportError(code, "");
        return bytes;
    }
    const TTakenBack takenBack = PublishHeader();
    if (const mm::MMRESULT code = mm::waveOutWrite(FHandle, &header, sizeof header)) {
        WithdrawHeader(takenBack);
        ReportError(code, "");
    } else if (takenBack.Event && FEvents.OnBufferPlayed) {
        // The buffer that came back last was no last one after all: its event,
        // held back for the close, is raised now, so that every buffer but the
        // play's last raises one however fast the device hands them back.
        FEvents.OnBufferPlayed();
    }
    return bytes;
}

// The spool file has one position, where the writers append: the read
// position is kept apart.
std::int64_t TPlayer::ReadSpool(char* buffer) {
    platform::TStream& spool = *FFileStream;
    const std::int64_t writePosition = spool.Position();
    spool.SetPosition(FReadPosition);
    std::int64_t bytes = spool.Read(buffer, FBufferSize);
    if (bytes == 0 && FLoopCount > 0) {
        --FLoopCount;
        spool.SetPosition(0);
        bytes = spool.Read(buffer, FBufferSize);
    }
    FReadPosition = spool.Position();
    spool.SetPosition(writePosition);
    return bytes;
}

// The header counts as queued before waveOutWrite is called: the driver may
// hand it back before the call returns. A close requested by the buffer that
// came back last is taken back here; that buffer then counts as played, as if
// this one had been queued before it returned.
TPlayer::TTakenBack TPlayer::PublishHeader() {
    std::lock_guard lock(FRingLock);
    FHeadIndex = nextIndex(FHeadIndex);
    ++FQueued;
    TTakenBack takenBack;
    takenBack.Close = FClosing.exchange(false);
    if (takenBack.Close) {
        FTailIndex = nextIndex(FTailIndex);
        // Its message, unless a close that failed has answered it already.
        takenBack.Post = FRingClosePosts > FVoidClosePosts;
        FVoidClosePosts += takenBack.Post ? 1 : 0;
        takenBack.Event = std::exchange(FHeldBufferEvent, false);
    }
    return takenBack;
}

void TPlayer::WithdrawHeader(const TTakenBack& takenBack) {
    std::lock_guard lock(FRingLock);
    FHeadIndex = previousIndex(FHeadIndex);
    --FQueued;
    if (takenBack.Close) {
        FTailIndex = previousIndex(FTailIndex);
        FClosing = true;
        FVoidClosePosts -= takenBack.Post ? 1 : 0;
        FHeldBufferEvent = takenBack.Event;
    }
}

void TPlayer::WaveOutProc(mm::HWAVEOUT, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR,
                          mm::DWORD_PTR) {
    TPlayer& player = **reinterpret_cast<const std::unique_ptr<TPlayer>*>(instance);
    switch (msg) {
        case mm::MM_WOM_OPEN:
            player.FActive = true;
            break;
        case mm::MM_WOM_CLOSE:
            player.FActive = false;
            break;
        case mm::MM_WOM_DONE:
            if (player.FActive) {
                player.BufferReturned();
            }
            break;
        default:
            break;
    }
}

// The head/tail race is closed with FRingLock, held only for the decision:
// OnBufferPlayed is the owner's code and runs outside it.
void TPlayer::BufferReturned() {
    enum class TVerdict { Played, LastOne, AfterClose };
    TVerdict verdict = TVerdict::AfterClose;
    // Taken with the verdict: a close carried out meanwhile starts a new epoch,
    // whose messages this post must not pass for.
    std::uint32_t epoch = 0;
    {
        std::lock_guard lock(FRingLock);
        epoch = FPostEpoch;
        if (FHeadIndex != FTailIndex) {
            FTailIndex = nextIndex(FTailIndex);
            verdict = TVerdict::Played;
        } else if (!FClosing) {
            // Counted under the lock, so that a feed taking the request back
            // never finds more void posts than posts.
            FClosing = true;
            FHeldBufferEvent = true;
            ++FClosePosts;
            ++FRingClosePosts;
            verdict = TVerdict::LastOne;
        }
    }
    if (verdict == TVerdict::Played) {
        if (FEvents.OnBufferPlayed) {
            FEvents.OnBufferPlayed();
        }
        platform::PostMessageA(FFeedWindow, mm::MM_WOM_DONE, epoch, 0);
    } else if (verdict == TVerdict::LastOne) {
        SendClose(epoch);
    }
    // Every returned header is counted, and only after its post: whoever
    // finds no header out finds the message it led to already queued.
    --FQueued;
}

void TPlayer::PlayerWndProc(platform::TMessage& message) {
    if (message.Msg == mm::MM_WOM_DONE && message.WParam == FPostEpoch && FDeviceOpen &&
        !FeedOne()) {
        EndPlayIfNothingQueued();
    }
}

void TPlayer::PlayerCloseWndProc(platform::TMessage& message) {
    if (message.Msg != mm::MM_WOM_CLOSE || message.WParam != FPostEpoch) {
        return;
    }
    TakeClosePost();
    if (TakeRingClosePost()) {
        // A feed took this close back: the ring plays on and requests
        // another at its end.
        return;
    }
    CloseDevice();
}

// What a close message asks for, and what a request that finds one on its
// way does at once instead of waiting for it (CloseNow). A file waiting for
// this play's end starts once the format is restored.
void TPlayer::CloseDevice() {
    if (!FDeviceOpen) {
        FShared.SetErrorMsg("Player already closed");
        return;
    }
    // A device that plays faster than the feeds come hands back what it
    // holds before the next buffer is queued, and that looks like the end:
    // while sound is spooled the ring is filled again instead.
    if (FFileStream && FillRing() > 0) {
        return;
    }
    {
        // The buffer that came back last was the play's last.
        std::lock_guard lock(FRingLock);
        FHeldBufferEvent = false;
    }
    for (auto& header : FHeaders) {
        if (const mm::MMRESULT code =
                mm::waveOutUnprepareHeader(FHandle, header.get(), sizeof(mm::WAVEHDR))) {
            ReportError(code, "Error unpreparing header for playing: ");
            return;
        }
    }
    // A device that did not answer was given up by the front and is closed
    // for us all the same.
    if (const mm::MMRESULT code = mm::waveOutClose(FHandle)) {
        if (code != mm::WAVERR_ABANDONED) {
            ReportError(code, "Error closing output device: ");
            return;
        }
        DeviceLetGo(code);
    }
    FDeviceOpen = false;
    // Sound still spooled can no longer play; kept, it would make the next
    // play append behind it and never start.
    FFileStream.reset();
    if (FRestorePending) {
        RestoreSavedFormat();
    }
    if (FEvents.OnPlayed) {
        FEvents.OnPlayed();
    }
    StartNextFile();
}

// The messages still on their way are of the old epoch and passed over; with
// them goes their count. No buffer is queued while a close is pending, so no
// callback posts meanwhile.
void TPlayer::CloseNow() {
    {
        std::lock_guard lock(FRingLock);
        ++FPostEpoch;
        FRingClosePosts = 0;
        FVoidClosePosts = 0;
        FClosePosts = 0;
    }
    CloseDevice();
}

void TPlayer::Stop() {
    FWaitingFiles.clear();
    if (!FDeviceOpen) {
        FShared.SetErrorMsg("Player already closed");
        return;
    }
    if (FFileStream) {
        FFileStream.reset();
        // With the head on the tail, the first buffer back requests the close
        // and those after it are ignored.
        {
            std::lock_guard lock(FRingLock);
            FHeadIndex = FTailIndex.load();
        }
        FShared.SetErrorMsg({});
    }
    if (!FClosing) {
        // A device that did not answer has stopped all the same.
        const mm::MMRESULT reset = mm::waveOutReset(FHandle);
        if (reset == mm::WAVERR_ABANDONED) {
            DeviceLetGo(reset);
        } else if (reset != mm::MMSYSERR_NOERROR) {
            FShared.SetErrorMsg("Error in waveOutReset");
            return;
        }
    }
    // The reset has handed back every queued buffer; a close their return
    // requested is carried out here and its message passed over.
    CloseNow();
}

// A play whose buffers could not be queued (none read, or the driver refused
// them) ends here: no buffer will come back to request the close. FQueued is
// read first: a header returned since has counted itself only after posting.
void TPlayer::EndPlayIfNothingQueued() {
    if (FQueued == 0 && !ClosePending()) {
        PostClose();
    }
}

void TPlayer::PostClose() {
    ++FClosePosts;
    SendClose(FPostEpoch);
}

// Any thread; the post was counted before.
void TPlayer::SendClose(std::uint32_t epoch) {
    if (!platform::PostMessageA(FCloseWindow, mm::MM_WOM_CLOSE, epoch, 0)) {
        --FClosePosts;
    }
}

// The ring's own requests come before any other post of the player (those
// are made only while no ring request is pending), so the oldest message is
// the ring's while one of its posts is pending. True when it was taken back.
bool TPlayer::TakeRingClosePost() {
    std::lock_guard lock(FRingLock);
    if (FRingClosePosts == 0) {
        return false;
    }
    --FRingClosePosts;
    if (FVoidClosePosts == 0) {
        return false;
    }
    --FVoidClosePosts;
    return true;
}

// Posts whose request a feed took back do not count.
bool TPlayer::ClosePending() const {
    return FClosePosts > FVoidClosePosts;
}

// A close posted by someone else (the capability report) is not counted.
void TPlayer::TakeClosePost() {
    int posts = FClosePosts;
    while (posts > 0 && !FClosePosts.compare_exchange_weak(posts, posts - 1)) {
    }
}

// Not counted: a close whose post is counted is one the player waits for.
void TPlayer::CloseLater() {
    platform::PostMessageA(FCloseWindow, mm::MM_WOM_CLOSE, FPostEpoch, 0);
}

void TPlayer::Abandon() {
    if (FDeviceOpen) {
        mm::waveOutAbandon(FHandle);
        FDeviceOpen = false;
        FFileStream.reset();
    }
}

void TPlayer::GetVolume(std::uint16_t& LeftVolume, std::uint16_t& RightVolume) {
    mm::DWORD volume = 0;
    if (const mm::MMRESULT code =
            mm::waveOutGetVolume(mm::WaveOutDeviceAsHandle(FShared.AudioDeviceID()), &volume)) {
        ReportError(code, "");
    }
    LeftVolume = static_cast<std::uint16_t>(volume & 0xFFFFu);
    RightVolume = static_cast<std::uint16_t>(volume >> 16);
}

void TPlayer::SetVolume(std::uint16_t LeftVolume, std::uint16_t RightVolume) {
    const mm::DWORD volume = mm::DWORD{RightVolume} << 16 | LeftVolume;
    if (const mm::MMRESULT code =
            mm::waveOutSetVolume(mm::WaveOutDeviceAsHandle(FShared.AudioDeviceID()), volume)) {
        ReportError(code, "");
    }
}

void TPlayer::ReportError(mm::MMRESULT code, const std::string& message) {
    SetDriverError(message, DriverText(code).c_str());
}

void TPlayer::DeviceLetGo(mm::MMRESULT code) {
    ReportError(code, AbandonedError);
    if (const TNotifyPlayStoppedEvent handler = FEvents.OnPlayStopped) {
        handler(DriverText(code));
    }
}

}  // namespace kolebnik::audio
