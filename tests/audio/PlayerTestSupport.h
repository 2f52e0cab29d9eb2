#pragma once
// Shared by the player tests: a component on the simulated driver (manual
// clock) run in a temporary current directory, since the player spools to
// "PLAY.TMP" there, with counters for the player's two events.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/audio/AudioTestSupport.h"

namespace kolebnik::audio::testing {

using Bytes = std::vector<std::uint8_t>;

// Distinct bytes, so a lost, doubled or misplaced buffer shows.
inline Bytes Pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    }
    return bytes;
}

inline Bytes Joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

inline std::unique_ptr<platform::TMemoryStream> StreamOf(const Bytes& bytes) {
    auto stream = std::make_unique<platform::TMemoryStream>();
    stream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return stream;
}

inline std::string DriverText(mm::MMRESULT code) {
    char text[mm::MAXERRORLENGTH] = {};
    mm::waveOutGetErrorTextA(code, text, mm::MAXERRORLENGTH - 1);
    return text;
}

class PlayerTest : public SimAudioTest {
  protected:
    // The main window's 16-bit stereo 48000 Hz, with 1000-byte buffers.
    static constexpr std::size_t BufferBytes = 1000;

    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kolebnik_player_" + std::to_string(::getpid()) + "_" +
                           test->test_suite_name() + "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        directory_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_);

        UseFormat(TBPS::_16, TChannels::Stereo, BufferBytes / 4);
        // The events may come while the component is destroyed.
        audio->OnBufferPlayed = [this] { ++buffersPlayed; };
        audio->OnPlayed = [this] { ++played; };
    }

    void TearDown() override {
        audio.reset();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    TPlayer& player() { return audio->Player(); }

    void Play(const Bytes& left, std::uint16_t loop = 0) {
        auto stream = StreamOf(left);
        player().PlayData(stream.get(), nullptr, loop);
    }

    // Plays every buffer and runs each feed it causes, up to the close.
    void PlayToEnd() {
        for (int guard = 0; guard < 10000; ++guard) {
            HandlePosts();
            if (!sim->PlayOneBuffer()) {
                break;
            }
        }
        HandlePosts();
    }

    bool SpoolExists() const { return std::filesystem::exists(directory_ / "PLAY.TMP"); }

    // OnBufferPlayed comes on the device's thread when it plays by itself.
    std::atomic<int> buffersPlayed{0};
    std::atomic<int> played{0};

  private:
    std::filesystem::path directory_;
    std::filesystem::path previous_;
};

}  // namespace kolebnik::audio::testing
