/*
 * Checks measuring from sound files by comparing the console's output with results worked out
 * separately from the same samples. One path feeds blocks to the window's record-block handler for
 * the readouts, another feeds a counter one sample at a time for their positions, and the console
 * must print both together. Signals are generated, written in several sample formats and measured
 * by a run of the whole command line. Other tests cover early ends, unreadable or short files, odd
 * rates, fine readings, a reference on the right channel and the status column.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "measure/FrequencyDisplay.h"
#include "measure/NumberFormat.h"
#include "measure/RecordBlockHandler.h"
#include "tests/console/ConsoleTestSupport.h"

namespace kolebnik::console {
namespace {

using testing::Lines;
using testing::RunConsoleWith;
using testing::Sine;
using testing::TTempDir;
using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kRate = 48000;
// At 16 bits a block is 20000 bytes, which fits the 16-bit size the handler takes.
constexpr std::size_t kBlock = 10000;  // frames, as the window's recorder delivers them

// One result as the window shows it, and the counter's unrounded value at that moment, from which
// other decimals and the CSV value can be checked.
struct TLogged {
    std::string Readout;
    double Frequency = 0;
};

// Stands in for the window: it registers as the counter's display and records each readout the
// counter sets. The other notifications carry no result and are ignored. The counter keeps a
// pointer to it, so it must stay alive while samples are counted.
class TResultLog : public FrequencyDisplay {
  public:
    explicit TResultLog(TFrequencyCounter& Counter) : FCounter(Counter) {
        Counter.SetDisplay(this);
    }
    void SetBarPosition(int) override {}
    void SetReadoutText(const std::string& Text) override {
        // The frequency is read inside the call, while it still belongs to this text; a later
        // result would replace it.
        results.push_back({Text, FCounter.Frequency()});
    }
    void SetIndicatorColor(TColor) override {}
    void EnableFlashTimer() override {}

    std::vector<TLogged> results;

  private:
    const TFrequencyCounter& FCounter;
};

Samples Concatenated(const std::vector<Samples>& Pieces) {
    Samples all;
    for (const Samples& piece : Pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// The high byte offset by 128, as an 8-bit device records it.
Bytes As8Bit(const Samples& Signal) {
    // The shift rounds down, so 20000 becomes 78 + 128 = 206 and -1 becomes -1 + 128 = 127. The
    // full range -32768 to 32767 fits 0 to 255 without clipping.
    Bytes bytes;
    for (std::int16_t s : Signal) {
        bytes.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
    }
    return bytes;
}

// Goes back to 16 bits without the lost low byte: 206 gives 78 × 256 = 19968, not 20000. Zero
// crossings can therefore come at other samples than in the original signal.
Samples Widened(const Bytes& Signal) {
    Samples samples;
    for (std::uint8_t b : Signal) {
        samples.push_back(static_cast<std::int16_t>((b - 128) * 256));
    }
    return samples;
}

// From and Count are in samples, two bytes each, and the bytes keep the machine's own order. The
// caller must keep From + Count within the signal.
Bytes As16Bit(const Samples& Signal, std::size_t From, std::size_t Count) {
    Bytes bytes(Count * 2);
    std::memcpy(bytes.data(), Signal.data() + From, bytes.size());
    return bytes;
}

// Decides how a file's samples are written and which block format the window path uses. Float
// files hold the 16-bit values scaled, so they are compared with the 16-bit path.
enum class TSampleKind { Pcm16, Float, Unsigned8 };

// format is libsndfile's code and kind must agree with it, since kind alone picks the branch that
// writes the samples.
struct TFileFormat {
    const char* name;
    int format;
    TSampleKind kind;
};

// Left and right interleaved, in the file's own sample type.
void WriteStereoFile(const std::string& Path, const TFileFormat& Format, const Samples& Left,
                     const Samples& Right) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = Format.format;
    SNDFILE* file = sf_open(Path.c_str(), SFM_WRITE, &info);
    // This fatal check returns from the helper only; the calling test goes on and fails later,
    // when it reads the file.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(Left.size());
    if (Format.kind == TSampleKind::Unsigned8) {
        const Bytes left = As8Bit(Left);
        const Bytes right = As8Bit(Right);
        Bytes frameBytes;
        for (std::size_t n = 0; n < left.size(); ++n) {
            frameBytes.insert(frameBytes.end(), {left[n], right[n]});
        }
        // The raw call counts bytes, here one for each of two channels, and stores them as they
        // are, so the file holds exactly the bytes the 8-bit window path gets.
        EXPECT_EQ(sf_write_raw(file, frameBytes.data(), frames * 2), frames * 2);
    } else if (Format.kind == TSampleKind::Float) {
        std::vector<float> frameValues;
        for (std::size_t n = 0; n < Left.size(); ++n) {
            // Dividing by a power of two loses nothing: each 16-bit value fits a float's
            // precision, so 20000 becomes exactly 0.6103515625 and can be scaled back to 20000.
            frameValues.insert(frameValues.end(), {Left[n] / 32768.0f, Right[n] / 32768.0f});
        }
        EXPECT_EQ(sf_writef_float(file, frameValues.data(), frames), frames);
    } else {
        Samples frameValues;
        for (std::size_t n = 0; n < Left.size(); ++n) {
            frameValues.insert(frameValues.end(), {Left[n], Right[n]});
        }
        // Used for WAV and FLAC alike; FLAC is lossless, so the same 16-bit values come back.
        EXPECT_EQ(sf_writef_short(file, frameValues.data(), frames), frames);
    }
    sf_close(file);
}

// The file has two channels with the same signal on both, so the result does not depend on which
// one is measured. A test that needs a single channel has to write its own file.
void WriteMonoFile(const std::string& Path, const Samples& Signal) {
    WriteStereoFile(Path, {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TSampleKind::Pcm16},
                    Signal, Signal);
}

// The main window's path: split blocks of 10000 frames into the record-block handler, in the
// recorder's 16-bit or 8-bit format, from the counter's start-up state.
std::vector<TLogged> WindowResults(const Samples& Left, const Samples& Right, TSampleKind Kind) {
    TRecordBlockHandler blocks;
    TResultLog log(blocks.Counter());
    // The 8-bit signals are converted once and addressed by sample, since a sample is one byte.
    // The 16-bit blocks are cut out one by one below.
    const Bytes left8 = As8Bit(Left);
    const Bytes right8 = As8Bit(Right);
    for (std::size_t from = 0; from < Left.size(); from += kBlock) {
        // The last block is shorter when the length is no multiple of 10000.
        const std::size_t count = std::min(kBlock, Left.size() - from);
        if (Kind == TSampleKind::Unsigned8) {
            blocks.Handle(left8.data() + from, right8.data() + from,
                          static_cast<std::uint16_t>(count), TBlockFormat{8, 2, kRate});
        } else {
            const Bytes left = As16Bit(Left, from, count);
            const Bytes right = As16Bit(Right, from, count);
            // The size is in bytes, twice the number of samples, whereas for 8 bits the two are
            // equal.
            blocks.Handle(left.data(), right.data(), static_cast<std::uint16_t>(count * 2),
                          TBlockFormat{16, 2, kRate});
        }
    }
    return log.results;
}

// Where each result comes: the counter fed one sample at a time, so the number of samples
// counted when the result appears is known without any block arithmetic.
std::vector<std::int64_t> ResultSamples(const Samples& Left) {
    // A counter of its own, in its start-up state, so the positions do not depend on earlier
    // signals.
    TFrequencyCounter counter;
    TResultLog log(counter);
    std::vector<std::int64_t> samples;
    for (std::size_t n = 0; n < Left.size(); ++n) {
        counter.Samples()[0] = Left[n];
        counter.CountFrequency(1);
        // A longer log means that this very sample completed a result. The position is a count,
        // hence n + 1: a result at index 48001 came after 48002 samples.
        if (log.results.size() > samples.size()) {
            samples.push_back(static_cast<std::int64_t>(n) + 1);
        }
    }
    return samples;
}

// Writes a position as the console does, with six decimals: 48002 / 48000 gives "1.000042".
std::string Seconds(std::int64_t Samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(Samples) / kRate);
    return text;
}

// The window's readout is padded on the left to a fixed width and the console's line is not. A
// text of nothing but spaces would make substr throw, so it must hold a number.
std::string Trimmed(const std::string& Text) {
    return Text.substr(Text.find_first_not_of(' '));
}

// The fixed arguments go in front, so the options given follow the path and none is taken for it.
testing::TRun MeasureFile(const std::string& Path, std::vector<std::string> Options = {}) {
    Options.insert(Options.begin(), {"--measure", "--input", Path});
    return RunConsoleWith(Options);
}

// Bands of tones, near the band's edge, silence (forced results) and a low tone, so that the
// results differ from one another and from every round number.
Samples MixedSignal() {
    // 2 + 2 + 2 + 1.5 + 2.5 s make 480000 samples, or 48 full blocks. The amplitudes differ too,
    // so a result carried over from one section to the next would show.
    return Concatenated({Sine(250, 2 * kRate, kRate, 20000), Sine(1000, 2 * kRate, kRate, 12000),
                         Sine(7777.7, 2 * kRate, kRate, 3000), Samples(kRate * 3 / 2, 0),
                         Sine(60, kRate * 5 / 2, kRate, 30000)});
}

// The console's lines for a file are the window's readouts for the same samples, at the
// positions where the counter produced them, whatever format the samples came in.
TEST(ConsoleFile, ResultsEqualTheWindowsCounterPathLineForLine) {
    const TFileFormat formats[] = {
        {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TSampleKind::Pcm16},
        {"16-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleKind::Pcm16},
        {"float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, TSampleKind::Float},
        {"8-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, TSampleKind::Unsigned8},
    };
    const Samples left = MixedSignal();
    const Samples right = Sine(3000, left.size(), kRate, 25000);  // must not be measured
    const TTempDir dir;
    for (const TFileFormat& format : formats) {
        SCOPED_TRACE(format.name);
        // Every format uses the same neutral name, each writing over the one before, so the reader
        // has to tell the format from the contents.
        const std::string path = dir.File("signal.snd");
        WriteStereoFile(path, format, left, right);
        const auto window = WindowResults(left, right, format.kind);
        // The positions must come from the samples the file really holds, so the 8-bit case counts
        // the signal after its low bytes are lost.
        const auto samples =
            ResultSamples(format.kind == TSampleKind::Unsigned8 ? Widened(As8Bit(left)) : left);
        // Two ways of feeding the counter must agree on the number of results before their
        // readouts and positions can be paired by index.
        ASSERT_EQ(window.size(), samples.size());
        ASSERT_GE(window.size(), 8u);

        const auto run = MeasureFile(path);
        EXPECT_EQ(run.Status, 0) << run.Err;
        // A plain run leaves standard error empty; a stray note would fail here for each format.
        EXPECT_EQ(run.Err, "");
        const auto lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), window.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k], Seconds(samples[k]) + " " + Trimmed(window[k].Readout));
        }
    }
}

TEST(ConsoleFile, DecimalsAndCsvShowTheSameResults) {
    const Samples left = MixedSignal();
    const TTempDir dir;
    const std::string path = dir.File("signal.wav");
    WriteMonoFile(path, left);
    const auto window = WindowResults(left, left, TSampleKind::Pcm16);
    const auto samples = ResultSamples(left);

    // The expected text is formatted anew from the unrounded frequency. Cutting down the
    // two-decimal readout would round twice and could differ in the last digit.
    for (int decimals : {0, 1, 2}) {
        const auto run = MeasureFile(path, {"--decimals", std::to_string(decimals)});
        EXPECT_EQ(run.Status, 0);
        const auto lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), window.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k], Seconds(samples[k]) + " " +
                                    Trimmed(RealToStr(window[k].Frequency, 5, decimals)));
        }
    }

    // The header makes one row more than there are results, hence the k + 1 below.
    const auto csv = MeasureFile(path, {"--csv"});
    EXPECT_EQ(csv.Status, 0);
    const auto rows = Lines(csv.Out);
    ASSERT_EQ(rows.size(), window.size() + 1);
    EXPECT_EQ(rows[0], "time,frequency_hz");
    for (std::size_t k = 0; k < window.size(); ++k) {
        const std::string& row = rows[k + 1];
        const auto comma = row.find(',');
        ASSERT_NE(comma, std::string::npos) << row;
        EXPECT_EQ(row.substr(0, comma), Seconds(samples[k]));
        double value = 0;
        // Parsing must use up the rest of the row, so no unit or further column may follow the
        // number.
        const auto parsed = std::from_chars(row.data() + comma + 1, row.data() + row.size(), value);
        EXPECT_EQ(parsed.ptr, row.data() + row.size()) << row;
        // Exact equality on purpose: the CSV has to print enough digits for the same double to be
        // read back.
        EXPECT_EQ(value, window[k].Frequency) << row << ": the value in full precision";
    }
}

// 1000 Hz at 48000 samples a second, from phase 0: the first rising crossing is at sample 2
// (1 of the counter's own), and a measuring period closes at the first rising crossing after
// 48000 samples. The first period counts that extra crossing: 2001 crossings in 48002
// samples, 1000.458 Hz. Every later one is 1001 whole periods, 48048 samples, exactly 1000 Hz.
TEST(ConsoleFile, AMinuteOfASteadyToneGivesAResultPerGatePeriod) {
    const TTempDir dir;
    const std::string path = dir.File("minute.wav");
    // Both channels get 2880000 samples. A minute is long enough for a drift in the positions to
    // add up and show.
    WriteMonoFile(path, Sine(1000, 60 * kRate, kRate, 20000));
    const auto run = MeasureFile(path);
    EXPECT_EQ(run.Status, 0);
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 59u) << "48002 + 58 x 48048 = 2788786 <= 2880000 < 2836834";
    EXPECT_EQ(lines[0], Seconds(48002) + " 1000.46");
    // Each further result comes 48048 samples, or 1.001 s, after the one before: the second is at
    // sample 96050 and printed as 2.001042.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k], Seconds(48002 + 48048 * static_cast<std::int64_t>(k)) + " 1000.00");
    }
}

// Whichever end comes first stops the run: the count, the seconds or the end of the file. None of
// them is an error, so the status is 0 even when a count of 9 is not reached.
TEST(ConsoleFile, CountAndSecondsEndTheRunEarly) {
    const TTempDir dir;
    const std::string path = dir.File("tone.wav");
    // 240000 samples hold four results; a fifth would need sample 240194.
    WriteMonoFile(path, Sine(1000, 5 * kRate, kRate, 20000));
    struct Case {
        std::vector<std::string> options;
        std::size_t lines;
    };
    const Case cases[] = {
        {{}, 4},  // 48002, 96050, 144098, 192146
        {{"--count", "2"}, 2},
        {{"--count", "9"}, 4},
        {{"--seconds", "3.5"}, 3},
        {{"--seconds", "3.002"}, 2},  // the third result needs sample 144098 > 3.002 x 48000
        {{"--seconds", "3.5", "--count", "1"}, 1},
    };
    for (const Case& c : cases) {
        const auto run = MeasureFile(path, c.options);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(Lines(run.Out).size(), c.lines) << ::testing::PrintToString(c.options);
    }
}

TEST(ConsoleFile, AFileThatCannotBeReadGivesItsReason) {
    const TTempDir dir;
    // Both streams are temporaries, closed at the end of their statements. The second leaves a
    // file of no bytes, which exists but has no header to recognise.
    std::ofstream(dir.File("notes.txt")) << "not a sound\n";
    std::ofstream(dir.File("empty.wav"));
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.File("missing.wav"), "No such file or directory"},
        {dir.File("notes.txt"), "Format not recognised"},
        {dir.File("empty.wav"), "Format not recognised"},
        {dir.File(""), "Format not recognised"},  // the folder itself
    };
    // Standard output must stay empty, and the message has to name the path before the reason, so
    // that a user sees which file is meant.
    for (const Case& c : cases) {
        const auto run = MeasureFile(c.path);
        EXPECT_EQ(run.Status, 1) << c.path;
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("kolebnik: cannot read " + c.path + ": "), std::string::npos)
            << run.Err;
        EXPECT_NE(run.Err.find(c.reason), std::string::npos) << run.Err;
    }
}

// A run without a result is a failure with status 1, but the CSV header is still printed, so a
// reader gets a well-formed, empty table.
TEST(ConsoleFile, AFileTooShortForAResultSaysSo) {
    struct Case {
        std::vector<std::string> options;
        const char* out;
        const char* reason;
    };
    const Case cases[] = {
        {{"--csv"}, "time,frequency_hz\n", "no result"},
        {{"--fine"}, "", "no reading (a fine reading needs a second of sound)"},
    };
    const TTempDir dir;
    const std::string path = dir.File("short.wav");
    // Half a second, 24000 samples: less than a measuring period of the counter and less than the
    // second a fine reading needs.
    WriteMonoFile(path, Sine(1000, kRate / 2, kRate, 20000));
    for (const Case& c : cases) {
        const auto run = MeasureFile(path, c.options);
        EXPECT_EQ(run.Status, 1) << "a script can tell";
        EXPECT_EQ(run.Out, c.out);
        EXPECT_NE(run.Err.find(c.reason), std::string::npos) << run.Err;
    }
}

// A mono 16-bit WAV file of Frames of silence at a rate written straight into its header, as a
// damaged or odd file may state it.
void WriteWavAtRate(const std::string& Path, std::uint32_t Rate, std::uint32_t Frames) {
    // Writes the lowest byte first, as WAV requires, whatever the machine's own byte order.
    const auto put32 = [](std::ofstream& Out, std::uint32_t Value) {
        for (int shift = 0; shift < 32; shift += 8) {
            Out.put(static_cast<char>((Value >> shift) & 0xFF));
        }
    };
    const auto put16 = [](std::ofstream& Out, std::uint16_t Value) {
        Out.put(static_cast<char>(Value & 0xFF)).put(static_cast<char>(Value >> 8));
    };
    std::ofstream out(Path, std::ios::binary);
    // Two bytes for each frame of one 16-bit channel; the frame count must be small enough for the
    // sum below to fit 32 bits.
    const std::uint32_t dataBytes = Frames * 2;
    out << "RIFF";
    // The size that follows RIFF leaves out the first 8 of the 44 header bytes, hence 36. Eight
    // frames give 16 bytes of data, 52 in this field and a file of 60 bytes.
    put32(out, 36 + dataBytes);
    out << "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, Rate);
    // Bytes a second. The highest rate used, 2000000000, gives 4000000000, which still fits an
    // unsigned 32-bit number.
    put32(out, Rate * 2);
    put16(out, 2);
    put16(out, 16);
    out << "data";
    put32(out, dataBytes);
    out << std::string(dataBytes, '\0');
}

// A rate the fine meter cannot take is refused before any reading, with the bound and the
// file's rate; the lowest rate it takes is measured.
TEST(ConsoleFile, FineReadingsOfAFileAtAnOddRateAreRefused) {
    struct Case {
        std::uint32_t rate;
        const char* says;
    };
    // 999 and 768001 lie one step outside the range, so they fix both bounds as inclusive; 8 and
    // 2000000000 are far outside it.
    const Case cases[] = {
        {8, "--fine needs a sample rate of 1000 Hz or more; "},
        {999, "--fine needs a sample rate of 1000 Hz or more; "},
        {768001, "--fine needs a sample rate of 768000 Hz or less; "},
        {2000000000, "--fine needs a sample rate of 768000 Hz or less; "},
    };
    const TTempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("odd.wav");
        // Eight frames are enough, since the refusal has to come before any sound is needed.
        WriteWavAtRate(path, c.rate, 8);
        const auto run = MeasureFile(path, {"--fine"});
        EXPECT_EQ(run.Status, 1) << c.rate;
        EXPECT_EQ(run.Out, "") << c.rate;
        // The whole of standard error is compared, so the refusal must be the only message.
        EXPECT_EQ(run.Err, "kolebnik: " + std::string(c.says) + path + " has " +
                               std::to_string(c.rate) + " Hz\n");
    }
    const std::string lowest = dir.File("lowest.wav");
    // 2000 frames at 1000 Hz are two seconds and give two lines. The seconds are silent, yet they
    // count as readings, so the status is 0.
    WriteWavAtRate(lowest, 1000, 2000);
    const auto run = MeasureFile(lowest, {"--fine"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out).size(), 2u) << run.Out;
}

// A reading per second of the file, placed at the end of its second: the first second holds
// silence, the next two a tone, the last a tone that stops half-way.
TEST(ConsoleFile, FineReadingsGiveTheUncertaintyAndTheStatusOfEachSecond) {
    const TTempDir dir;
    const std::string path = dir.File("fine.wav");
    Samples signal(kRate, 0);
    // Starts at frame kRate with the phase it would have had from the file's beginning and lasts
    // 2.5 s, so it ends at 3.5 s. The resize below fills the fourth second with zeros.
    const Samples tone = Sine(997.3, 5 * kRate / 2, kRate, 16000, kRate);
    signal.insert(signal.end(), tone.begin(), tone.end());
    signal.resize(4 * kRate, 0);
    WriteMonoFile(path, signal);

    const auto plain = MeasureFile(path, {"--fine"});
    EXPECT_EQ(plain.Status, 0) << plain.Err;
    const auto lines = Lines(plain.Out);
    ASSERT_EQ(lines.size(), 4u) << plain.Out;
    EXPECT_EQ(lines[0], "1.000000 no signal");
    // Groups 3 and 5 are the decimals of the frequency and of its uncertainty, captured to compare
    // their lengths.
    const std::regex reading(R"((\d+\.\d{6}) (\d+\.(\d+)) ±(0\.(\d+)) Hz ok)");
    for (std::size_t k = 1; k <= 2; ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[k], match, reading)) << lines[k];
        EXPECT_EQ(match[1], std::to_string(k + 1) + ".000000");
        EXPECT_EQ(match[3].length(), match[5].length()) << "as many digits as the uncertainty";
        // The stated uncertainty is tested as a promise: the true 997.3 Hz must lie within it, and
        // the next check keeps it from being met by a generous figure.
        EXPECT_LE(std::abs(std::stod(match[2]) - 997.3), std::stod(match[4])) << lines[k];
        EXPECT_LT(std::stod(match[4]), 1e-5);
    }
    // Half a second of tone still gives a frequency, but the status must warn that the tone did
    // not fill the second.
    EXPECT_NE(lines[3].find(" Hz unsteady"), std::string::npos) << lines[3];

    const auto csv = MeasureFile(path, {"--fine", "--csv", "--count", "2"});
    const auto rows = Lines(csv.Out);
    ASSERT_EQ(rows.size(), 3u) << csv.Out;
    EXPECT_EQ(rows[0], "time,frequency_hz,uncertainty_hz,snr_db,status");
    // Without a signal the frequency and its uncertainty are empty fields, not zeros, so the
    // columns keep their places. The signal-to-noise field may hold a number, even a negative one.
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(R"(1\.000000,,,-?[0-9.]*,no-signal)")))
        << rows[1];
    std::smatch match;
    ASSERT_TRUE(std::regex_match(rows[2], match,
                                 std::regex(R"(2\.000000,([0-9.]+),([0-9.e-]+),([0-9.]+),ok)")))
        << rows[2];
    EXPECT_LE(std::abs(std::stod(match[1]) - 997.3), std::stod(match[2]));
    // Rounding to whole numbers is the only noise, a power of about 1/12 against 16000² / 2 =
    // 1.28e8 for the tone, or some 92 dB, so 80 leaves room.
    EXPECT_GT(std::stod(match[3]), 80.0);
}

// A stereo file from a card whose clock runs 50 ppm fast, with a 10 kHz reference on the right:
// the readings through it are the left tone's own frequency, and the extra columns tell the
// card's offset and the reference's status.
TEST(ConsoleFile, ReadingsThroughAReferenceOnTheRightChannel) {
    const TTempDir dir;
    const std::string path = dir.File("referenced.wav");
    constexpr double kFast = 1.0 + 50e-6;
    // Both tones are lowered by the same factor, as one clock drives both channels; the reference
    // lies at 9999.5 Hz in the file. That shared factor is what a reading through the reference
    // cancels.
    WriteStereoFile(path, {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TSampleKind::Pcm16},
                    Sine(997.3 / kFast, 4 * kRate, kRate, 12000),
                    Sine(10000 / kFast, 4 * kRate, kRate, 12000));

    // The note on standard error has to say that no clock correction applies, since the reference
    // already takes out the card's error and a second correction would count it twice.
    const auto csv = MeasureFile(path, {"--fine", "--csv", "--reference", "10000"});
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    EXPECT_NE(csv.Err.find("through the 10000 Hz reference on the right channel; no clock "
                           "correction"),
              std::string::npos)
        << csv.Err;
    const auto rows = Lines(csv.Out);
    ASSERT_EQ(rows.size(), 5u) << csv.Out;
    EXPECT_EQ(rows[0],
              "time,frequency_hz,uncertainty_hz,snr_db,status,reference_ppm,"
              "reference_status");
    for (std::size_t k = 1; k < rows.size(); ++k) {
        std::smatch match;
        // Groups: the frequency, its uncertainty and the card's offset. The small floor of the
        // tolerance covers an uncertainty too tiny for the printed digits.
        ASSERT_TRUE(std::regex_match(
            rows[k], match, std::regex(R"([0-9.]+,([0-9.]+),([0-9.e-]+),[0-9.]+,ok,([0-9.]+),ok)")))
            << rows[k];
        EXPECT_NEAR(std::stod(match[1]), 997.3, std::max(std::stod(match[2]), 1e-7)) << rows[k];
        EXPECT_NEAR(std::stod(match[3]), 50.0, 0.001) << rows[k];
    }

    const auto plain = MeasureFile(path, {"--fine", "--stats", "--reference", "10000"});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    const auto lines = Lines(plain.Out);
    // The text form puts a sign and four decimals on the offset, while the CSV column gives the
    // bare number.
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"( Hz ok, reference \+50\.\d{4} ppm$)")))
        << lines[0];
    std::smatch tracked;
    ASSERT_TRUE(std::regex_search(plain.Out, tracked,
                                  std::regex(R"(phase-tracked over 4 s: (997\.\d+) Hz ±(\S+) Hz)")))
        << plain.Out;
    EXPECT_NEAR(std::stod(tracked[1]), 997.3, std::max(std::stod(tracked[2]), 1e-8));

    // The right channel carries 10 kHz, not 9 kHz. Its tone is steady, so its own status is ok,
    // but it cannot serve as the reference: frequency, uncertainty and offset stay empty. The run
    // as a whole still ends with status 0.
    const auto wrong = MeasureFile(path, {"--fine", "--csv", "--reference", "9000"});
    ASSERT_EQ(wrong.Status, 0) << wrong.Err;
    EXPECT_TRUE(
        std::regex_match(Lines(wrong.Out)[1], std::regex(R"([0-9.]+,,,[0-9.]+,no-reference,,ok)")))
        << wrong.Out;

    // Written here by hand because WriteMonoFile makes two channels, and the refusal depends on
    // there being only one.
    const std::string mono = dir.File("mono.wav");
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(mono.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const Samples one = Sine(997.3, 2 * kRate, kRate, 12000);
    sf_writef_short(file, one.data(), static_cast<sf_count_t>(one.size()));
    sf_close(file);
    const auto refused = MeasureFile(mono, {"--fine", "--reference", "10000"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("has one channel; --reference reads the right one"),
              std::string::npos)
        << refused.Err;
}

// Silence, a tone, silence: --status adds the status of each result's second to the rows
// the counter gives without it, which stay as they are.
TEST(ConsoleFile, StatusFollowsEachResultOfTheCounter) {
    const TTempDir dir;
    const std::string path = dir.File("status.wav");
    // 1.5 s of silence, 3 s of tone and 2 s of silence, so the tone starts and ends inside a
    // second and whole seconds of silence lie on both sides.
    WriteMonoFile(
        path, Concatenated({Samples(3 * kRate / 2, 0), Sine(1000, 3 * kRate, kRate, 16000, kRate),
                            Samples(2 * kRate, 0)}));
    struct Case {
        std::vector<std::string> options;
        std::string header;
        std::string separator;
    };
    const Case cases[] = {{{}, "", " "}, {{"--csv"}, "time,frequency_hz", ","}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separator);
        // The run without --status is the yardstick: the option may add to its rows but not change
        // their times, values or number.
        const auto without = MeasureFile(path, c.options);
        std::vector<std::string> options = c.options;
        options.push_back("--status");
        const auto with = MeasureFile(path, options);
        EXPECT_EQ(with.Status, 0) << with.Err;
        std::vector<std::string> rows = Lines(without.Out);
        std::vector<std::string> checked = Lines(with.Out);
        if (!c.header.empty()) {
            ASSERT_FALSE(rows.empty() || checked.empty());
            EXPECT_EQ(rows.front(), c.header);
            EXPECT_EQ(checked.front(), c.header + ",status");
            // The headers are checked and then taken off both lists, so that the same index means
            // the same result in either form.
            rows.erase(rows.begin());
            checked.erase(checked.begin());
        }
        ASSERT_EQ(checked.size(), rows.size());
        ASSERT_GE(rows.size(), 5u);
        std::vector<std::string> statuses;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // Searching backwards from position 0 can only match at the start, so this tests that
            // the plain row and a separator open the longer one.
            ASSERT_EQ(checked[k].rfind(rows[k] + c.separator, 0), 0u) << checked[k];
            // Both separators are one character, so size + 1 skips the row and the separator and
            // leaves the status alone.
            statuses.push_back(checked[k].substr(rows[k].size() + 1));
        }
        // The counter gives a result even without crossings, so its number alone does not show
        // that there was no tone; the status does.
        EXPECT_EQ(statuses.front(), "no-signal") << "the forced result of the silence";
        EXPECT_EQ(statuses[2], "ok") << "a second of the tone alone";
        EXPECT_EQ(statuses.back(), "no-signal");
    }
}

}  // namespace
}  // namespace kolebnik::console
