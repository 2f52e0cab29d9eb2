// Writes the fine estimator's benchmark battery: one WAV file per signal into a folder, and a
// list "name true_hz file" of them. With "step" instead, prints the readings of a frequency
// step as the window takes them (a window of a second every 0.25 s) and the counter's
// results, for the step-response plot.
//   fine_signals battery DIR
//   fine_signals step
#include <sndfile.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "measure/FineMeter.h"
#include "measure/FrequencyDisplay.h"
#include "measure/RecordBlockHandler.h"
#include "tests/measure/GeneratedSignals.h"

namespace {

using namespace kolebnik;
using namespace kolebnik::testing;

// Name is both the file's stem and the first field of a line in the list, whose fields are split
// by spaces, so a name must not contain one.
struct TEntry {
    std::string Name;
    double TrueHz;  // 0: no tone to find
    TSignal Signal;
};

// Sets the tones and the length only; rate, bits, noise and offset keep TSignal's defaults until
// Battery changes them on the returned copy.
TSignal Make(std::vector<TTone> Tones, double Seconds = 10.0) {
    TSignal signal;
    signal.Tones = std::move(Tones);
    signal.Seconds = Seconds;
    return signal;
}

std::vector<TEntry> Battery() {
    std::vector<TEntry> entries;
    for (double hz : {10.0, 100.0, 997.3, 10000.0, 22000.0}) {
        // The cast shortens the name only: 997.3 becomes "sine-997Hz", while TrueHz keeps 997.3.
        entries.push_back(
            {"sine-" + std::to_string(static_cast<int>(hz)) + "Hz", hz, Make({{hz, 0.5, 0.3}})});
    }
    TSignal cd = Make({{997.3, 0.5, 0.3}});
    cd.Rate = 44100;
    entries.push_back({"sine-997Hz-44k1", 997.3, cd});
    TSignal eight = Make({{997.3, 0.5, 0.3}});
    eight.Bits = 8;
    entries.push_back({"sine-997Hz-8bit", 997.3, eight});
    for (double snr : {20.0, 3.0}) {
        // The noisy tones last 60 s instead of 10. The level 0.25 appears here and in NoiseForSnr,
        // and the two must change together or the ratio in the name is no longer true.
        TSignal noisy = Make({{1000.0, 0.25}}, 60.0);
        noisy.NoiseRms = NoiseForSnr(0.25, snr);
        entries.push_back(
            {"1kHz-snr-" + std::to_string(static_cast<int>(snr)) + "dB", 1000.0, noisy});
    }
    // A level of 0.001 is 20 * log10(0.001) = -60 dB against a full scale of 1.0.
    entries.push_back({"1kHz-minus60dBFS", 1000.0, Make({{1000.0, 0.001}})});
    TSignal offset = Make({{1000.0, 0.5}});
    offset.Dc = 0.4;
    entries.push_back({"1kHz-dc-0.4", 1000.0, offset});
    entries.push_back({"440Hz-harmonics", 440.0,
                       Make({{440.0, 0.3}, {880.0, 0.2, 3.14159}, {1320.0, 0.25, 2.0}})});
    // The 150 Hz part is twice as strong as the 50 Hz one, yet 50 is the expected answer: the
    // fundamental counts, not the strongest tone.
    TSignal hum = Make({{50.0, 0.1}, {150.0, 0.2, 3.14159}, {250.0, 0.05, 1.0}});
    hum.NoiseRms = 0.001;
    entries.push_back({"mains-hum-50Hz", 50.0, hum});
    TSignal noise = Make({});
    noise.NoiseRms = 0.1;
    entries.push_back({"noise-alone", 0.0, noise});
    entries.push_back({"silence", 0.0, Make({})});
    // 1300 is no multiple of 1000, so these are separate tones of equal level, and the lower one
    // is listed as the true one.
    entries.push_back({"two-tones-1000-1300", 1000.0, Make({{1000.0, 0.3}, {1300.0, 0.3}})});
    // The level 1.5 is half as much again as full scale.
    entries.push_back({"clipped-1kHz", 1000.0, Make({{1000.0, 1.5}})});
    return entries;
}

// The samples are 16-bit for either file format; for an 8-bit signal libsndfile converts them
// while writing. The result is false when the file cannot be opened or takes fewer samples than
// given.
bool WriteWave(const std::string& Path, const TSignal& Signal) {
    const std::vector<std::int16_t> samples = Generate(Signal);
    SF_INFO info{};
    info.samplerate = Signal.Rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (Signal.Bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(Path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // With no handle to ask, the null argument gets the error of the failed open.
        std::cerr << Path << ": " << sf_strerror(nullptr) << '\n';
        return false;
    }
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_short(file, samples.data(), count) == count;
    sf_close(file);
    return written;
}

// The folder has to exist, since opening a file does not create it. A signal is listed only after
// its file is written, and the first failure ends the run with 1, leaving the earlier files and
// lines in place.
int WriteBattery(const std::string& Folder) {
    std::ofstream list(Folder + "/signals.txt");
    for (const TEntry& entry : Battery()) {
        const std::string path = Folder + "/" + entry.Name + ".wav";
        if (!WriteWave(path, entry.Signal)) {
            return 1;
        }
        list << entry.Name << ' ' << entry.TrueHz << ' ' << path << '\n';
    }
    return 0;
}

// The counter's results with the sample they came at.
class TCounterResults final : public FrequencyDisplay {
  public:
    void SetBarPosition(int) override {}
    // The text itself is not used: its arrival marks a new result, and PrintStep then reads the
    // value from the counter.
    void SetReadoutText(const std::string&) override { FCame = true; }
    void SetIndicatorColor(TColor) override {}
    void EnableFlashTimer() override {}
    // Reads and clears the mark in one go, so a result is printed once; several within one block
    // count as one.
    bool Take() { return std::exchange(FCame, false); }

  private:
    bool FCame = false;
};

// A step from 1000 Hz to 1010 Hz at 3 s, fed in the recorder's blocks of 10000 samples.
int PrintStep() {
    constexpr double kStepAt = 3.0;
    TSignal signal;
    signal.Seconds = 7.0;
    signal.Shape = FrequencyStep(1000.0, 1010.0, kStepAt, 0.5);
    const std::vector<std::int16_t> samples = Generate(signal);
    TFineMeter meter(48000, 1.0, 0.25);
    TRecordBlockHandler blocks;
    TCounterResults results;
    blocks.Counter().SetDisplay(&results);
    std::printf("# seconds after the step, estimator, Hz, status\n");
    for (std::size_t start = 0; start < samples.size(); start += 10000) {
        // The last block may be shorter: 7 s at 48000 a second are 336000 samples, 33 blocks of
        // 10000 and one of 6000. At most 20000 bytes go into the 16-bit length below.
        const std::size_t length = std::min<std::size_t>(10000, samples.size() - start);
        const std::span block(samples.data() + start, length);
        blocks.Handle(block.data(), nullptr, static_cast<std::uint16_t>(length * 2),
                      TBlockFormat{16, 1, 48000});
        if (results.Take()) {
            const TFrequencyCounter& counter = blocks.Counter();
            const auto counted = static_cast<std::size_t>(counter.State().SampleCount);
            // Goes back from the block's end by the counter's SampleCount. With a block starting
            // at 150000 and a count of 4000, the result lies at sample 156000, which is 3.25 s and
            // prints as 0.2500 after the step.
            const double at = static_cast<double>(start + length - counted) / 48000.0;
            std::printf("%.4f classic %.4f -\n", at - kStepAt, counter.Frequency());
        }
        // End is a sample position, so a reading is placed at the end of its window. One printed
        // at 0.25 still has 0.75 s of the old tone in its second of sound, and the step is fully
        // in only from 1.0 on.
        meter.Append(block, [&](const TFineResult& Result, std::int64_t End) {
            std::printf("%.4f fine %.6f %s\n", End / 48000.0 - kStepAt, Result.FrequencyHz,
                        std::string(FineStatusName(Result.Status)).c_str());
        });
    }
    return 0;
}

}  // namespace

// Exit code 2 means wrong usage, 1 a battery that could not be written. Words after "step" are
// ignored, while "battery" takes exactly one folder.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "battery" && argc == 3) {
        return WriteBattery(argv[2]);
    }
    if (command == "step") {
        return PrintStep();
    }
    std::cerr << "usage: fine_signals battery DIR | fine_signals step\n";
    return 2;
}
