// Writes the fine estimator's benchmark battery: one WAV file per signal into a folder, and a
// list "name true_hz file drift_hz_per_s bound_1s_hz bound_file_hz" of them (the bounds: the
// Cramer-Rao standard deviation of a one-second window and of the whole file, 0 where the
// signal has no random noise). With "step" instead, prints the readings of a frequency
// step as the window takes them (a window of a second every 0.25 s) and the counter's
// results, for the step-response plot.
//   fine_signals battery DIR
//   fine_signals repeats DIR SECONDS SNR_DB COUNT
//   fine_signals step
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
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

struct TEntry {
    std::string Name;
    double TrueHz;  // 0: no tone to find
    TSignal Signal;
    double DriftHzPerSecond = 0.0;  // the tone's frequency at t is TrueHz + Drift x t
};

TSignal Make(std::vector<TTone> Tones, double Seconds = 10.0, double NoiseRms = 0.0) {
    TSignal signal;
    signal.Tones = std::move(Tones);
    signal.Seconds = Seconds;
    signal.NoiseRms = NoiseRms;
    return signal;
}

std::vector<TTone> With(std::vector<TTone> Tones, const std::vector<TTone>& More) {
    Tones.insert(Tones.end(), More.begin(), More.end());
    return Tones;
}

std::string Decibels(double Db) {
    return std::to_string(static_cast<int>(Db)) + "dB";
}

// The battery's first signals: clean tones over the range, noise, harmonics, offsets, a
// second tone and clipping.
void AddOrdinarySignals(std::vector<TEntry>& Entries) {
    for (double hz : {10.0, 100.0, 997.3, 10000.0, 22000.0}) {
        Entries.push_back(
            {"sine-" + std::to_string(static_cast<int>(hz)) + "Hz", hz, Make({{hz, 0.5, 0.3}})});
    }
    TSignal cd = Make({{997.3, 0.5, 0.3}});
    cd.Rate = 44100;
    Entries.push_back({"sine-997Hz-44k1", 997.3, cd});
    TSignal eight = Make({{997.3, 0.5, 0.3}});
    eight.Bits = 8;
    Entries.push_back({"sine-997Hz-8bit", 997.3, eight});
    for (double snr : {40.0, 20.0, 3.0, 0.0}) {
        Entries.push_back({"1kHz-snr-" + Decibels(snr), 1000.0,
                           Make({{1000.0, 0.25}}, 60.0, NoiseForSnr(0.25, snr))});
    }
    Entries.push_back({"1kHz-minus60dBFS", 1000.0, Make({{1000.0, 0.001}})});
    TSignal offset = Make({{1000.0, 0.5}});
    offset.Dc = 0.4;
    Entries.push_back({"1kHz-dc-0.4", 1000.0, offset});
    Entries.push_back({"440Hz-harmonics", 440.0,
                       Make({{440.0, 0.3}, {880.0, 0.2, 3.14159}, {1320.0, 0.25, 2.0}})});
    Entries.push_back(
        {"mains-hum-50Hz", 50.0,
         Make({{50.0, 0.1}, {150.0, 0.2, 3.14159}, {250.0, 0.05, 1.0}}, 10.0, 0.001)});
    Entries.push_back({"noise-alone", 0.0, Make({}, 10.0, 0.1)});
    Entries.push_back({"silence", 0.0, Make({})});
    Entries.push_back({"two-tones-1000-1300", 1000.0, Make({{1000.0, 0.3}, {1300.0, 0.3}})});
    Entries.push_back({"clipped-1kHz", 1000.0, Make({{1000.0, 1.5}})});
}

// What a bench meets beside its tone: a weaker component near a subharmonic, mains hum with
// its harmonics, rounding near the last bit, coloured noise, a sine at full scale.
void AddBenchSignals(std::vector<TEntry>& Entries) {
    const double tone = 0.5;
    const double weaker = tone * std::pow(10.0, -26.0 / 20.0);
    const std::vector<std::pair<std::string, double>> subharmonics = {
        {"500", 500.0}, {"333.3", 1000.0 / 3}, {"250", 250.0},
        {"200", 200.0}, {"501", 501.0},        {"335", 335.0}};
    for (const auto& [name, hz] : subharmonics) {
        Entries.push_back({"1kHz-with-" + name + "Hz-26dB-below", 1000.0,
                           Make({{1000.0, tone}, {hz, weaker, 0.7}})});
    }
    const double hum = tone / std::sqrt(10.0);
    Entries.push_back(
        {"1kHz-hum-50Hz-10dB", 1000.0, Make(With({{1000.0, tone}}, HumTones(50.0, hum)))});
    Entries.push_back(
        {"440Hz-hum-50Hz-10dB", 440.0, Make(With({{440.0, tone}}, HumTones(50.0, hum)))});
    Entries.push_back(
        {"1200Hz-hum-60Hz-10dB", 1200.0, Make(With({{1200.0, tone}}, HumTones(60.0, hum)))});
    Entries.push_back(
        {"997Hz-hum-20dB-snr-40dB", 997.3,
         Make(With({{997.3, tone}}, HumTones(50.0, tone / 10.0)), 60.0, NoiseForSnr(tone, 40.0))});
    Entries.push_back({"1kHz-equal-50Hz-hum", 1000.0, Make({{1000.0, tone}, {50.0, tone, 1.0}})});
    TSignal lsb = Make({{15000.0, 1.3 / 32768, 0.3}});
    Entries.push_back({"15kHz-1.3-steps", 15000.0, lsb});
    lsb.Dither = 1.0;
    lsb.Seconds = 60.0;
    Entries.push_back({"15kHz-1.3-steps-dithered", 15000.0, lsb});
    TSignal eight = Make({{15000.0, 0.01, 0.3}});
    eight.Bits = 8;
    Entries.push_back({"15kHz-minus40dBFS-8bit", 15000.0, eight});
    for (const auto& [name, colour] :
         {std::pair{"pink", TNoiseColour::Pink}, std::pair{"brown", TNoiseColour::Brown}}) {
        TSignal noise = Make({}, 10.0, 0.1);
        noise.Colour = colour;
        Entries.push_back({std::string(name) + "-noise-alone", 0.0, noise});
    }
    Entries.push_back({"1kHz-0dBFS", 1000.0, Make({{1000.0, 1.0}})});
}

// Waves whose uncertainty is judged against their real scatter (60 s each): the noise's
// power is the whole wave's over the SNR.
void AddScatterSignals(std::vector<TEntry>& Entries) {
    const std::vector<std::pair<std::string, std::vector<TTone>>> waves = {
        {"square", SquareTones(1000.0, 0.25, 48000)},
        {"sawtooth", SawtoothTones(1000.0, 0.2, 48000)},
        {"tone-with-hum", With({{1000.0, 0.25}}, HumTones(50.0, 0.075))},
    };
    for (const auto& [name, wave] : waves) {
        for (double snr : {40.0, 20.0, 0.0}) {
            const double noise = std::sqrt(PowerOf(wave) / std::pow(10.0, snr / 10.0));
            Entries.push_back(
                {"1kHz-" + name + "-snr-" + Decibels(snr), 1000.0, Make(wave, 60.0, noise)});
        }
    }
    // A card warming up: 0.01 ppm a second, with the converter's dither as its only noise.
    constexpr double kDrift = 1000.0 * 0.01e-6;
    // Its tone is there for the bound: the shape makes the samples.
    TSignal drifting = Make({{1000.0, 0.5}}, 60.0);
    drifting.Dither = 1.0;
    drifting.Shape = FrequencyDrift(1000.0, kDrift, 0.5);
    Entries.push_back({"1kHz-drift-0.01ppm-per-s", 1000.0, drifting, kDrift});
}

std::vector<TEntry> Battery() {
    std::vector<TEntry> entries;
    AddOrdinarySignals(entries);
    AddBenchSignals(entries);
    AddScatterSignals(entries);
    return entries;
}

// The Cramer-Rao bound (standard deviation, Hz) of the fundamental from Samples samples of the
// entry's harmonic series in its noise (white noise, the rounding and the dither). 0 for a
// signal without random noise, whose rounding repeats with the wave.
double BoundHz(const TEntry& Entry, double Samples) {
    const TSignal& signal = Entry.Signal;
    if (Entry.TrueHz <= 0.0 || (signal.NoiseRms <= 0.0 && signal.Dither <= 0.0) ||
        signal.Colour != TNoiseColour::White) {
        return 0.0;
    }
    const double step = (signal.Bits == 8 ? 256.0 : 1.0) / 32768.0;
    const double variance = signal.NoiseRms * signal.NoiseRms +
                            step * step * (1.0 / 12.0 + signal.Dither * signal.Dither / 6.0);
    double weighted = 0.0;  // sum of k^2 A_k^2 over the harmonics of the fundamental
    for (const TTone& tone : signal.Tones) {
        const double k = std::round(tone.Hz / Entry.TrueHz);
        if (k >= 1.0 && std::abs(tone.Hz - k * Entry.TrueHz) < 1e-9 * tone.Hz) {
            weighted += k * k * tone.Amplitude * tone.Amplitude;
        }
    }
    const double snr = weighted / (2.0 * variance);
    return signal.Rate / (2.0 * std::numbers::pi) *
           std::sqrt(12.0 / (snr * Samples * (Samples * Samples - 1.0)));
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

// Writes the entry's file into Folder and its line into List.
bool WriteEntry(const std::string& Folder, const TEntry& Entry, std::ostream& List) {
    const std::string path = Folder + "/" + Entry.Name + ".wav";
    if (!WriteWave(path, Entry.Signal)) {
        return false;
    }
    const double rate = Entry.Signal.Rate;
    List << Entry.Name << ' ' << Entry.TrueHz << ' ' << path << ' ' << Entry.DriftHzPerSecond << ' '
         << BoundHz(Entry, rate) << ' ' << BoundHz(Entry, Entry.Signal.Seconds * rate) << '\n';
    return true;
}

int WriteBattery(const std::string& Folder) {
    std::ofstream list(Folder + "/signals.txt");
    list.precision(12);
    for (const TEntry& entry : Battery()) {
        if (!WriteEntry(Folder, entry, list)) {
            return 1;
        }
    }
    return 0;
}

// Count files of a 1 kHz tone of Seconds in white noise at SnrDb, each with noise of its own,
// for the scatter of what a whole file gives (a calibration, --stats), listed as the battery is.
int WriteRepeats(const std::string& Folder, double Seconds, double SnrDb, int Count) {
    std::ofstream list(Folder + "/repeats.txt");
    list.precision(12);
    for (int n = 1; n <= Count; ++n) {
        TEntry entry{"repeat-" + std::to_string(n), 1000.0,
                     Make({{1000.0, 0.25, 0.1 * n}}, Seconds, NoiseForSnr(0.25, SnrDb))};
        entry.Signal.Seed = static_cast<std::uint64_t>(n);
        if (!WriteEntry(Folder, entry, list)) {
            return 1;
        }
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

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "battery" && argc == 3) {
        return WriteBattery(argv[2]);
    }
    if (command == "repeats" && argc == 6) {
        return WriteRepeats(argv[2], std::stod(argv[3]), std::stod(argv[4]), std::stoi(argv[5]));
    }
    if (command == "step") {
        return PrintStep();
    }
    std::cerr << "usage: fine_signals battery DIR | fine_signals repeats DIR SECONDS SNR_DB COUNT"
                 " | fine_signals step\n";
    return 2;
}
