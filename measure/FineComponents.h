#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// What one window's power spectrum holds: the noise floor along the band, the peaks that stand
// out of it, and those peaks grouped into harmonic series, each either a tone with its
// harmonics or mains hum. The fine estimator reads its frequency from one series and its
// status from the others.
namespace kolebnik::fine {

struct TPeak {
    double Bin = 0.0;    // the interpolated position
    double Power = 0.0;  // |X|^2 at the peak's bin

    // The power a tone at Bin's exact position would show: the peak's bin, off the tone by up
    // to half a bin, shows up to 1.4 dB less.
    double TonePower() const;
};

struct THarmonic {
    int Number = 1;  // 1: the fundamental
    TPeak Peak;
};

struct TSeries {
    double Fundamental = 0.0;  // bins
    std::vector<THarmonic> Members;
    double Power = 0.0;  // the members' powers summed
    bool Hum = false;    // the fundamental is at a mains frequency
    // The member with the most power (the one the series was found from).
    const THarmonic& Strongest() const;
};

struct TSpectrumReading {
    std::vector<TSeries> Series;  // every peak in one of them, strongest first
    // The series the frequency is read from: the strongest that is no hum, the strongest hum
    // when there is nothing else; none when nothing stands out.
    std::optional<std::size_t> Reading;
    std::optional<std::size_t> Hum;  // the strongest hum series that is not the reading
    // The strongest peak outside the reading's series, if any.
    std::optional<TPeak> Second;
};

// Reads one window's power spectrum at a time. It keeps its buffers from window to window, so
// that a reading allocates nothing once the first is done. One thread at a time.
class TSpectrumReader {
  public:
    // Bins First .. Last of Power are searched; Power must outlive the reading. QuantumPower
    // is the power that a sine of about one step of the samples' resolution gives; a weaker
    // peak beside a stronger one may be the converter's own rounding (an undithered tone near
    // the last bit makes harmonics that are not in the signal), so it is no component.
    void Analyse(std::span<const double> Power, std::size_t First, std::size_t Last, double BinHz,
                 double QuantumPower);

    // Every peak that stands out, strongest first.
    const std::vector<TPeak>& Peaks() const { return FPeaks; }
    TSpectrumReading Read() const;

    // The noise's mean power per bin around Bin, peaks and their skirts left out: a local
    // estimate, since noise of a real input is seldom white.
    double NoiseAround(double Bin) const;
    // The same over the whole band searched.
    double NoiseOverBand() const;
    // The median bin's power over the band: a floor that a few tones cannot move.
    double MedianPower() const { return FMedian; }

  private:
    void MeasureFloor();
    void FindPeaks();
    void SumNoise();
    double NoiseBetween(std::size_t From, std::size_t To) const;
    double MedianOf(std::span<const double> Bins);

    std::span<const double> FPower;
    std::size_t FFirst = 0;
    std::size_t FLast = 0;
    double FBinHz = 0.0;
    double FQuantumPower = 0.0;
    double FMedian = 0.0;
    std::vector<double> FScratch;
    std::vector<std::size_t> FCandidates;
    std::vector<std::pair<double, std::size_t>> FBands;   // each band's median and width
    std::vector<std::pair<double, double>> FBandMiddles;  // each band's middle, log median
    std::vector<bool> FMasked;
    std::vector<double> FFloor;  // the local median, per bin from FFirst
    // Prefix sums of the unmasked bins' power and count, per bin from FFirst.
    std::vector<double> FNoiseSum;
    std::vector<double> FNoiseCount;
    std::vector<TPeak> FPeaks;
};

}  // namespace kolebnik::fine
