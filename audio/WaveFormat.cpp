/*
 * Writes PCM WAV files in two stages, because the amount of sound is unknown when the header goes
 * out. The header is written first with zero size fields, samples are appended behind it, and the
 * sizes are then patched in place, repeatedly for a live recording or once at the end. Sample data
 * comes either from the recorder's own writes or from whole channel streams copied or interleaved
 * here. Nothing is kept between calls: the stream's position and size carry the state.
 */
#include "audio/WaveFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kolebnik::audio {
namespace {

// The array type admits only four-character literals, checked at compile time; the terminator is
// not written.
void writeTag(platform::TStream& file, const char (&tag)[5]) {
    file.WriteBuffer(tag, 4);
}

void writeLE16(platform::TStream& file, std::uint16_t value) {
    // Shifting the bytes out gives little-endian order whatever the host's own order is.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    file.WriteBuffer(bytes, 2);
}

void writeLE32(platform::TStream& file, std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    file.WriteBuffer(bytes, 4);
}

constexpr std::size_t WorkBufferSize = 1000;

// Reads up to count bytes; what the stream does not give stays zero.
void readChannel(platform::TStream& stream, std::uint8_t* into, std::size_t count) {
    // The caller reuses its buffers for each chunk, so without clearing, a short read would repeat
    // samples of the previous chunk.
    std::memset(into, 0, count);
    stream.Read(into, static_cast<std::int64_t>(count));
}

}  // namespace

void WriteWaveHeader(platform::TStream& file, const mm::WAVEFORMATEX& format) {
    writeTag(file, "RIFF");
    // Placeholder, like the data size at the end; WriteWaveSizes fills in both.
    writeLE32(file, 0);
    writeTag(file, "WAVE");
    writeTag(file, "fmt ");
    writeLE32(file, WaveFormatChunkSize);
    writeLE16(file, mm::WAVE_FORMAT_PCM);
    writeLE16(file, format.nChannels);
    // The rate is 16 bits wide here; the field's upper half stays 0.
    writeLE16(file, static_cast<std::uint16_t>(format.nSamplesPerSec));
    writeLE16(file, 0);
    writeLE32(file, format.nAvgBytesPerSec);
    writeLE16(file, format.nBlockAlign);
    writeLE16(file, format.wBitsPerSample);
    writeTag(file, "data");
    writeLE32(file, 0);
}

void WriteWaveSizes(platform::TStream& file, std::int64_t dataBytes) {
    // Put back at the end so that a live recording goes on appending after its samples; the
    // recorder also derives its byte count from this position.
    const std::int64_t position = file.Position();
    const auto riffSize = static_cast<std::uint32_t>(dataBytes + (WaveHeaderSize - 8));
    file.SetPosition(WaveRiffSizeOffset);
    writeLE32(file, riffSize);
    file.SetPosition(WaveDataSizeOffset);
    writeLE32(file, riffSize - (WaveHeaderSize - 8));
    file.SetPosition(position);
}

void FinishWaveHeader(platform::TStream& file) {
    // Takes everything behind the header as samples, so a file cut short by a failed write gets
    // sizes matching what it holds.
    WriteWaveSizes(file, file.Size() - WaveHeaderSize);
}

void AppendInterleaved(platform::TStream& dest, platform::TStream& left, platform::TStream& right,
                       TBPS bits) {
    const std::size_t sampleBytes = bits == TBPS::_16 ? 2 : 1;
    const std::size_t frameBytes = 2 * sampleBytes;
    // For 16-bit samples 1000 / 4 gives 250 frames, which take 500 bytes per channel, exactly one
    // half-size buffer.
    const std::size_t framesPerChunk = WorkBufferSize / frameBytes;
    left.SetPosition(0);
    right.SetPosition(0);

    std::array<std::uint8_t, WorkBufferSize / 2> leftPart{};
    std::array<std::uint8_t, WorkBufferSize / 2> rightPart{};
    std::array<std::uint8_t, WorkBufferSize> work{};
    // The left stream alone sets the length; an odd last byte of 16-bit data is dropped by the
    // division.
    auto remaining = static_cast<std::uint64_t>(left.Size()) / sampleBytes;
    while (remaining > 0) {
        const auto frames =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, framesPerChunk));
        readChannel(left, leftPart.data(), frames * sampleBytes);
        readChannel(right, rightPart.data(), frames * sampleBytes);
        for (std::size_t k = 0; k < frames; ++k) {
            std::memcpy(&work[k * frameBytes], &leftPart[k * sampleBytes], sampleBytes);
            std::memcpy(&work[k * frameBytes + sampleBytes], &rightPart[k * sampleBytes],
                        sampleBytes);
        }
        dest.WriteBuffer(work.data(), static_cast<std::int64_t>(frames * frameBytes));
        remaining -= frames;
    }
}

void AppendChannels(platform::TStream& dest, platform::TStream& left, platform::TStream* right,
                    TChannels channels, TBPS bits) {
    // Interleaving needs two streams of equal length; otherwise the left one is copied byte for
    // byte and the right one ignored.
    if (channels == TChannels::Stereo && right != nullptr && right->Size() == left.Size()) {
        AppendInterleaved(dest, left, *right, bits);
    } else {
        left.SetPosition(0);
        dest.CopyFrom(left, left.Size());
    }
}

}  // namespace kolebnik::audio
