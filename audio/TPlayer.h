#pragma once
// The playback half: sound is spooled to "PLAY.TMP" in the current directory
// and fed to the output device one buffer at a time. Every operation runs on
// the UI thread and never from a driver callback, except WaveOutProc, which
// runs on the wave-output driver's thread (and on the calling thread for the
// open and close notifications).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/TAudioSettings.h"
#include "platform/messages.h"
#include "platform/mm/mm.h"
#include "platform/streams.h"

namespace kolebnik::audio {

class TPlayer : public TAudioSettings {
  public:
    // A WAV file's format as its header has it, each field at its full width.
    struct TWaveFileFormat {
        // 1 for PCM, 3 for float samples; an extensible header's sub-format.
        std::uint16_t FormatTag = 0;
        std::uint16_t ChannelCount = 0;
        std::uint32_t SampleRate = 0;
        std::uint16_t BitsPerSample = 0;
        std::uint32_t DataSize = 0;

        // As the player's settings take a format it plays.
        TChannels Channels() const {
            return ChannelCount == 2 ? TChannels::Stereo : TChannels::Mono;
        }
        TBPS Bits() const { return BitsPerSample == 8 ? TBPS::_8 : TBPS::_16; }
    };
    // A WAV file whose sound the player cannot play; the message names the
    // file and what it holds.
    class EUnplayableFile : public platform::EStreamError {
      public:
        using EStreamError::EStreamError;
    };

    // UI thread. Creates the two hidden windows; the views outlive the player.
    TPlayer(TSharedSettings& Shared, const THalves& Halves, const TAudioEvents& Events);
    // Releases the ring and the windows; the device is closed by then.
    ~TPlayer() override;

    // UI thread. True when the output device is open (also when it already was).
    bool Open();
    // UI thread. Spools the two channel streams (interleaved when stereo and
    // of equal size, else LeftStream alone) and starts playing them, or appends
    // them to the sound that plays. The streams stay the caller's. The spool
    // file's create and write errors propagate.
    void PlayData(platform::TStream* LeftStream, platform::TStream* RightStream,
                  std::uint16_t Loop);
    // UI thread. Switches the format to the file's, spools its sample data and
    // starts playing; True when the data was queued. The file's open error,
    // "Stream read error" for a data size beyond the file's end and
    // EUnplayableFile for a file that holds other than 8- or 16-bit PCM in
    // one or two channels propagate. A
    // file in another format than an earlier file that still plays waits (True)
    // and starts once that play has ended and its format was restored, as do
    // the files asked for behind it, in their order; an error of that later
    // start is left in ErrorMsg.
    bool PlayFile(const std::string& FileName, std::uint16_t Loop);
    // UI thread. Ends playback and closes the device before it returns
    // (OnPlayed has then been raised, unless the close failed). Files waiting
    // for their turn are dropped.
    void Stop();
    // UI thread: the device is closed from the message queue, as at the end of a play, and
    // OnPlayed raised then. Also for a device that is closed or plays on.
    void CloseLater();
    // UI thread: a file's format is in force until its play ends.
    bool RestorePending() const { return FRestorePending; }
    // UI thread. Lets go of a device that would not close: its headers come
    // back and no driver touches the ring afterwards; it closes by itself.
    void Abandon();
    // UI thread, also while the device is closed. Both 0 when the driver fails.
    void GetVolume(std::uint16_t& LeftVolume, std::uint16_t& RightVolume);
    // UI thread, also while the device is closed.
    void SetVolume(std::uint16_t LeftVolume, std::uint16_t RightVolume);
    // UI thread. ErrorMsg := message, a blank and the driver's text for code.
    void ReportError(mm::MMRESULT code, const std::string& message);

    // Any thread: reads the header fields at the stream's position (the file's
    // start) and leaves the position at the first sample byte. Nothing when the
    // stream ends first or "data" does not begin by file offset 288.
    static std::optional<TWaveFileFormat> ReadWaveHeader(platform::TStream& source);
    // Why the player cannot play a file of that format, naming the file;
    // empty when it can (the device decides on the rate).
    static std::string Unplayable(const TWaveFileFormat& Format, const std::string& FileName);

  private:
    friend class TAudioPeer;  // tests: the windows

    // The wave-output driver's thread; instance is the address of the player's
    // field in the component's halves.
    static void WaveOutProc(mm::HWAVEOUT handle, mm::UINT msg, mm::DWORD_PTR instance,
                            mm::DWORD_PTR param1, mm::DWORD_PTR param2);
    // UI thread: the procedures of FFeedWindow and FCloseWindow.
    void PlayerWndProc(platform::TMessage& message);
    void PlayerCloseWndProc(platform::TMessage& message);
    // UI thread. Reads the next buffer from the spool file and writes it to the
    // device; the bytes read (0 when the spool file is absent or exhausted).
    int FeedBuffer();
    // UI thread: the front let the device go (code); says so and raises
    // OnPlayStopped.
    void DeviceLetGo(mm::MMRESULT code);

    const TAudioEvents& FEvents;
    mm::HWAVEOUT FHandle = nullptr;
    std::uint16_t FLoopCount = 0;
    std::int64_t FReadPosition = 0;
    std::unique_ptr<platform::TFileStream> FFileStream;
    bool FRestorePending = false;
    TChannels FSavedChannels = TChannels::Mono;
    TBPS FSavedBitsPerSample = TBPS::_8;
    std::uint32_t FSavedSampleRate = 0;
    // The recorder's split switch, which a mono file clears.
    bool FSavedSplitChannels = false;
    // Files asked for while an earlier file in another format played, in the
    // order asked.
    struct TWaitingFile {
        std::string FileName;
        std::uint16_t Loop = 0;
    };
    std::deque<TWaitingFile> FWaitingFiles;
    // Set by the callback when the last buffer came back, taken back by a feed
    // that queues a buffer after it.
    std::atomic<bool> FClosing{false};
    platform::HWND FFeedWindow = 0;
    platform::HWND FCloseWindow = 0;
    // Every post of the player carries the epoch it was made in. A close
    // carried out without waiting for its message (CloseNow) starts a new
    // epoch, under FRingLock: the messages of the old one that are still on
    // their way are passed over.
    std::atomic<std::uint32_t> FPostEpoch{0};
    // MM_WOM_CLOSE messages the player posted to FCloseWindow in this epoch
    // that have not been handled yet; of them (under FRingLock) those the callback posted
    // for a returned last buffer, and of these the ones whose request a feed
    // has taken back since, which the close window passes over.
    std::atomic<int> FClosePosts{0};
    int FRingClosePosts = 0;
    int FVoidClosePosts = 0;
    // Under FRingLock: the buffer whose return requested the close raised no
    // OnBufferPlayed; a feed that takes the request back raises it.
    bool FHeldBufferEvent = false;
    // Makes the callback's compare-and-advance of FTailIndex exclusive with
    // every change of FHeadIndex while the device is open.
    std::mutex FRingLock;

    void BufferReturned();
    std::int64_t ReadSpool(char* buffer);
    // What queuing a header took back: the ring's close request, and with it
    // the post of that request still waiting and the buffer event held back.
    struct TTakenBack {
        bool Close = false;
        bool Post = false;
        bool Event = false;
    };

    TTakenBack PublishHeader();
    void WithdrawHeader(const TTakenBack& takenBack);
    bool FeedOne();
    int FillRing();
    void SpoolAndStart(std::uint16_t Loop, const std::function<void(platform::TStream&)>& append);
    void EndPlayIfNothingQueued();
    void PostClose();
    void SendClose(std::uint32_t epoch);
    void TakeClosePost();
    bool TakeRingClosePost();
    bool ClosePending() const;
    void CloseNow();
    void CloseDevice();
    bool PlaybackInFlight() const;
    bool StartFile(const std::string& FileName, std::uint16_t Loop, bool InTurn);
    void StartNextFile();
    bool SwitchToFileFormat(const TWaveFileFormat& file);
    bool DiffersFrom(const TWaveFileFormat& file) const;
    bool RingHeldByADevice() const;
    void SaveFormat();
    void RestoreSavedFormat();
};

}  // namespace kolebnik::audio
