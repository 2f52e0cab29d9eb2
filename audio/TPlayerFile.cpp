// The player's side of WAV files: reading the header, switching to the
// file's format and back, and spooling the sample data.

#include <array>
#include <cstring>

#include "audio/TPlayer.h"
#include "audio/TRecorder.h"
#include "audio/WaveFormat.h"

namespace kolebnik::audio {
namespace {

// The search for "data" keeps what it read in a window of this many bytes
// from the tag's place in our own files, so the tag is found only where it
// begins by file offset 288.
constexpr int DataSearchWindow = 256;

constexpr std::uint16_t WaveFormatPcm = 1;
constexpr std::uint16_t WaveFormatFloat = 3;
// Its format chunk goes on after the plain one's fields: the size of the rest,
// the valid bits, the channel mask, then the sub-format, whose first two bytes
// are the format tag.
constexpr std::uint16_t WaveFormatExtensible = 0xFFFE;
constexpr int ExtensibleBytesToTag = 10;

std::uint16_t LE16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint32_t LE32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

template <std::size_t N>
bool ReadAll(platform::TStream& source, std::array<std::uint8_t, N>& into) {
    return source.Read(into.data(), N) == static_cast<std::int64_t>(N);
}

// `window`: how many bytes the search may read.
bool skipToDataTag(platform::TStream& source, int window) {
    std::array<char, 4> last{};
    if (source.Read(last.data(), last.size()) != static_cast<std::int64_t>(last.size())) {
        return false;
    }
    for (int read = static_cast<int>(last.size()); std::memcmp(last.data(), "data", 4) != 0;
         ++read) {
        if (read >= window) {
            return false;
        }
        std::memmove(last.data(), last.data() + 1, last.size() - 1);
        if (source.Read(&last.back(), 1) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<TPlayer::TWaveFileFormat> TPlayer::ReadWaveHeader(platform::TStream& source) {
    std::array<std::uint8_t, WaveDataTagOffset> fields{};
    if (!ReadAll(source, fields)) {
        return std::nullopt;
    }
    TWaveFileFormat format;
    format.FormatTag = LE16(&fields[WaveFormatTagOffset]);
    format.ChannelCount = LE16(&fields[WaveChannelsOffset]);
    format.SampleRate = LE32(&fields[WaveRateOffset]);
    format.BitsPerSample = LE16(&fields[WaveBitsOffset]);
    int window = DataSearchWindow;
    if (format.FormatTag == WaveFormatExtensible) {
        std::array<std::uint8_t, ExtensibleBytesToTag> extension{};
        if (!ReadAll(source, extension)) {
            return std::nullopt;
        }
        format.FormatTag = LE16(&extension[ExtensibleBytesToTag - 2]);
        window -= ExtensibleBytesToTag;
    }
    std::array<std::uint8_t, 4> size{};
    if (!skipToDataTag(source, window) || !ReadAll(source, size)) {
        return std::nullopt;
    }
    format.DataSize = LE32(size.data());
    return format;
}

std::string TPlayer::Unplayable(const TWaveFileFormat& Format, const std::string& FileName) {
    const std::string file = "File \"" + FileName + "\"";
    const std::string plays = "; Play File plays 8- and 16-bit PCM";
    const std::string bits = std::to_string(Format.BitsPerSample);
    if (Format.FormatTag == WaveFormatFloat) {
        return file + " has " + bits + "-bit float samples" + plays;
    }
    if (Format.FormatTag != WaveFormatPcm) {
        return file + " holds sound in format " + std::to_string(Format.FormatTag) + ", not PCM" +
               plays;
    }
    if (Format.BitsPerSample != 8 && Format.BitsPerSample != 16) {
        return file + " has " + bits + "-bit samples" + plays;
    }
    if (Format.ChannelCount != 1 && Format.ChannelCount != 2) {
        return file + " has " + std::to_string(Format.ChannelCount) +
               " channels; Play File plays mono and stereo";
    }
    return {};
}

// The header is read whole before anything changes, so a file that cannot be
// played leaves the player as it was.
bool TPlayer::PlayFile(const std::string& FileName, std::uint16_t Loop) {
    return StartFile(FileName, Loop, false);
}

// InTurn: the file waited and its turn has come.
bool TPlayer::StartFile(const std::string& FileName, std::uint16_t Loop, bool InTurn) {
    if (FileName.empty()) {
        return false;
    }
    if (ClosePending()) {
        CloseNow();
    }
    // While a file's format is in force the saved one is the format to go
    // back to; it is captured only by the first file.
    if (!FRestorePending) {
        SaveFormat();
    }
    platform::TFileStream source(FileName, platform::TFileMode::fmOpenRead);
    const auto file = ReadWaveHeader(source);
    if (!file) {
        FShared.SetErrorMsg("Not a usable WAV file: " + FileName);
        return false;
    }
    if (const std::string why = Unplayable(*file, FileName); !why.empty()) {
        throw EUnplayableFile(why);
    }
    if (file->DataSize > source.Size() - source.Position()) {
        throw platform::EReadError(source.ErrorText(platform::StreamReadError));
    }
    // A play in flight ends by itself and restores its format; until then, and
    // behind the files that already wait, this one waits.
    const bool othersWait = !InTurn && !FWaitingFiles.empty();
    if (othersWait || (FRestorePending && DiffersFrom(*file) && PlaybackInFlight())) {
        FWaitingFiles.push_back({FileName, Loop});
        return true;
    }
    if (!SwitchToFileFormat(*file)) {
        return false;
    }
    FRestorePending = true;
    if (!Open()) {
        // No close will come to restore the format: restored at once.
        RestoreSavedFormat();
        return false;
    }
    // A copy count of 0 would copy the whole file.
    SpoolAndStart(Loop, [&](platform::TStream& spool) {
        if (file->DataSize > 0) {
            spool.CopyFrom(source, file->DataSize);
        }
    });
    return true;
}

// A ring held by an open device is never re-allocated: a device that still
// holds one (an earlier play whose close failed) refuses the switch.
bool TPlayer::SwitchToFileFormat(const TWaveFileFormat& file) {
    if (!DiffersFrom(file)) {
        return true;
    }
    if (RingHeldByADevice()) {
        FShared.SetErrorMsg("Cannot switch to the file's format while the device is in use");
        return false;
    }
    if (file.Channels() != FChannels) {
        SetChannels(file.Channels());
    }
    if (file.SampleRate != FSampleRate) {
        SetSampleRate(file.SampleRate);
    }
    if (file.Bits() != FBitsPerSample) {
        SetBitsPerSample(file.Bits());
    }
    return true;
}

bool TPlayer::DiffersFrom(const TWaveFileFormat& file) const {
    return file.Channels() != FChannels || file.SampleRate != FSampleRate ||
           file.Bits() != FBitsPerSample;
}

// With coupled settings a switch re-allocates the recorder's ring too.
bool TPlayer::RingHeldByADevice() const {
    return FDeviceOpen || (!FShared.SeparateCtrls() && FHalves.Recorder->DeviceOpen());
}

// A play goes on while a buffer is queued, its close is on its way, or sound
// is spooled for a feed to come; a play whose close failed does none of these.
bool TPlayer::PlaybackInFlight() const {
    return FQueued > 0 || ClosePending() || (FDeviceOpen && FFileStream);
}

// At the end of a play whose format was restored the waiting files start in
// turn, until one plays; one that cannot start leaves its error in ErrorMsg.
void TPlayer::StartNextFile() {
    while (!FWaitingFiles.empty() && !FRestorePending && !FDeviceOpen) {
        const TWaitingFile next = std::move(FWaitingFiles.front());
        FWaitingFiles.pop_front();
        try {
            StartFile(next.FileName, next.Loop, true);
        } catch (const platform::EStreamError& error) {
            FShared.SetErrorMsg(error.what());
        }
    }
}

void TPlayer::SaveFormat() {
    FSavedChannels = FChannels;
    FSavedSampleRate = FSampleRate;
    FSavedBitsPerSample = FBitsPerSample;
    FSavedSplitChannels = FHalves.Recorder->SplitChannels();
}

// With coupled settings a recorder started while the file's format was in
// force would keep that format for good, as a setter leaves an open device
// alone: it is reopened in the saved format instead. Its failure to record
// again is left in ErrorMsg; the owner sees a recorder that no longer records.
void TPlayer::RestoreSavedFormat() {
    TRecorder& recorder = *FHalves.Recorder;
    if (!FShared.SeparateCtrls() && recorder.DeviceOpen()) {
        recorder.Reformat(FSavedChannels, FSavedSampleRate, FSavedBitsPerSample,
                          FSavedSplitChannels);
    } else {
        SetChannels(FSavedChannels);
        SetSampleRate(FSavedSampleRate);
        SetBitsPerSample(FSavedBitsPerSample);
        recorder.SetSplitChannels(FSavedSplitChannels);
    }
    FRestorePending = false;
}

}  // namespace kolebnik::audio
