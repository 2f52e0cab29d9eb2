#pragma once
// The WAV file layout the recorder writes and the player reads, and the
// interleaving of two channel streams into stereo frames that both the WAV
// writer and the player's spool file use. UI thread (any one thread at a time:
// the streams are not shared).

#include <cstdint>

#include "audio/AudioTypes.h"
#include "platform/mm/mm.h"
#include "platform/streams.h"

namespace kolebnik::audio {

// RIFF with one 16-byte PCM format chunk and the data chunk right after it.
inline constexpr std::int64_t WaveHeaderSize = 44;
inline constexpr std::int64_t WaveRiffSizeOffset = 4;    // file length - 8
inline constexpr std::int64_t WaveFormatTagOffset = 20;  // 16 bits
inline constexpr std::int64_t WaveChannelsOffset = 22;   // 16 bits
inline constexpr std::int64_t WaveRateOffset = 24;       // 32 bits
inline constexpr std::int64_t WaveBitsOffset = 34;       // 16 bits
inline constexpr std::int64_t WaveDataTagOffset = 36;    // "data" as written
inline constexpr std::int64_t WaveDataSizeOffset = 40;   // file length - 44
inline constexpr std::uint32_t WaveFormatChunkSize = 16;

// Writes the 44 header bytes at the stream's position, field by field, with
// both sizes 0; the fields come from the wave format record.
void WriteWaveHeader(platform::TStream& file, const mm::WAVEFORMATEX& format);

// Largest data size the 32-bit RIFF size field can describe.
inline constexpr std::int64_t WaveMaxDataBytes = 0xFFFFFFFFLL - (WaveHeaderSize - 8);

// Sets both size fields for dataBytes of sample data after the header, and
// puts the position back where it was.
void WriteWaveSizes(platform::TStream& file, std::int64_t dataBytes);

// Sets both size fields from the stream's length.
void FinishWaveHeader(platform::TStream& file);

// Appends at dest's position the stereo frames built from two channel streams
// of equal size, left first: one byte from each per frame for _8, two bytes
// from each for _16 (a trailing odd byte is not used). Both source positions
// are set to 0 first; frames are assembled in a 1000-byte work buffer written
// whenever it is full, then the frames left over. Short reads are not looked
// at (the missing bytes are written as zeros); a refused write raises
// EWriteError.
void AppendInterleaved(platform::TStream& dest, platform::TStream& left, platform::TStream& right,
                       TBPS bits);

// Appends the sound of one or two channel streams at dest's position: the
// interleaved frames when the format is stereo and right is given with left's
// size, otherwise the whole left stream alone.
void AppendChannels(platform::TStream& dest, platform::TStream& left, platform::TStream* right,
                    TChannels channels, TBPS bits);

}  // namespace kolebnik::audio
