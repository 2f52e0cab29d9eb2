#pragma once
// Shared by the audio tests: a component on a fresh simulated driver, and
// helpers for the WAV files the tests write.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "platform/sim/SimDriver.h"
#include "tests/platform/RepeatUntil.h"

namespace kolebnik::audio::testing {

// A sound context of the test's own with the simulated driver (one input, one
// output device) installed before the component exists; the component goes
// first, then the driver with the context.
class SimAudioTest : public ::testing::Test {
  protected:
    // Recorder and player (coupled) on one format, both rings re-allocated.
    void UseFormat(TBPS bits, TChannels channels, std::uint16_t frames,
                   std::uint32_t rate = 48000) {
        audio->Recorder().SetBitsPerSample(bits);
        audio->Recorder().SetChannels(channels);
        audio->Recorder().SetSampleRate(rate);
        audio->Recorder().SetNoSamples(frames);
    }

    // Records in that format, on into a live file at `path`.
    void RecordToLiveFile(const std::string& path, TBPS bits, TChannels channels,
                          std::uint16_t frames) {
        UseFormat(bits, channels, frames);
        ASSERT_TRUE(audio->Recorder().Start());
        audio->Recorder().WriteWaveFile(path, nullptr, nullptr);
    }

    void HandlePosts() {
        while (platform::DispatchPostedMessages() > 0) {
        }
    }

    platform::TSoundContext sound;
    std::shared_ptr<sim::SimDriver> sim = sim::SimDriver::Install();
    std::unique_ptr<TAudio> audio = std::make_unique<TAudio>();
};

// A file name in the temporary folder, unique to the running test; the file
// is removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string& stem) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kolebnik_" + std::string(test->test_suite_name()) + "_" + test->name() +
                           "_" + stem + "_" + std::to_string(::getpid()) + ".wav";
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised names
        path_ = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::remove(path_);
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::string& Path() const { return path_; }

    std::vector<std::uint8_t> Bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::string path_;
};

inline std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}

inline std::uint16_t LE16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// The two size fields agree with the file's length.
// Handles posts until `done` holds; false when it does not within a
// generous bound (a device let go closes on a thread of its own).
inline bool PumpUntil(const std::function<bool()>& done) {
    return kolebnik::testing::RepeatUntil(done, [] { platform::ProcessMessagesOrWait(); });
}

inline void ExpectFinished(const std::vector<std::uint8_t>& file, std::size_t dataBytes) {
    ASSERT_EQ(file.size(), 44 + dataBytes);
    EXPECT_EQ(LE32(file, 4), file.size() - 8);
    EXPECT_EQ(LE32(file, 40), dataBytes);
}

}  // namespace kolebnik::audio::testing
