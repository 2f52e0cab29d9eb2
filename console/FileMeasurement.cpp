#include "console/FileMeasurement.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/TResultCollector.h"
#include "measure/BlockConsumer.h"
#include "measure/MeasuringSession.h"
#include "measure/ParallelFine.h"
#include "measure/RecordBlockHandler.h"
#include "measure/ResultCheck.h"
#include "measure/ResultWriter.h"

namespace kolebnik::console {
namespace {

// Frames per block, as the window's recorder delivers them. A block must stay shorter than
// the counter's gate of 48000 samples, so that it holds at most one result: the samples the
// counter has taken since that result are then the block's last ones, which places the
// result exactly.
constexpr sf_count_t kBlockFrames = 10000;
static_assert(kBlockFrames <= 48000 && kBlockFrames * 2 <= UINT16_MAX);

// A fine reading per second of the file, each over that second.
constexpr double kFineWindowSeconds = 1.0;

struct TCloseFile {
    void operator()(SNDFILE* File) const { sf_close(File); }
};
using TSoundFile = std::unique_ptr<SNDFILE, TCloseFile>;

// 16-bit and 8-bit samples are read as 16-bit ones, exactly as they are (an 8-bit sample b is
// (b - 128) x 256, as the recorder's 8-bit blocks are widened), without the conversion to
// float and back that would take most of a long file's time.
bool ReadsAs16Bit(const SF_INFO& Info) {
    switch (Info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return true;
        default:
            return false;
    }
}

// Other samples come as floats on a scale where ±1 is the 16-bit full scale: deeper samples
// round to the nearest step and float samples beyond full scale clip.
std::int16_t As16Bit(float Sample) {
    const long scaled = std::lrint(Sample * 32768.0f);
    return static_cast<std::int16_t>(std::clamp<long>(scaled, INT16_MIN, INT16_MAX));
}

// The file's frames that are to be measured: all, or those of the first --seconds.
sf_count_t FramesToRead(const SF_INFO& Info, const TConsoleOptions& Options) {
    if (!Options.Seconds) {
        return Info.frames;
    }
    const double frames = std::floor(*Options.Seconds * Info.samplerate);
    return frames < static_cast<double>(Info.frames) ? static_cast<sf_count_t>(frames)
                                                     : Info.frames;
}

// The file's fine windows, on several threads: a consumer of the file's measuring session, fed
// each block as a live run's fine worker is.
class TParallelFineFeed : public BlockConsumer {
  public:
    TParallelFineFeed(TParallelFine& Fine, TFineMeter::TReport Report)
        : FFine(Fine), FReport(std::move(Report)) {}

    void BlockArrived(const TMeasuredBlock& Block) override {
        FFine.Append(Block.LeftSamples,
                     RightChannelOf(Block.Left, Block.Right, Block.Size, Block.Format), FReport);
    }

  private:
    TParallelFine& FFine;
    TFineMeter::TReport FReport;
};

// The file is measured in blocks of its left channel (and its right one, where the fine
// readings need it) through a measuring session, as a recording is: the counter, then the
// session's consumers, the check of --status or the fine readings of --fine.
class TFileMeasurement {
  public:
    TFileMeasurement(SNDFILE* File, const SF_INFO& Info, const TConsoleOptions& Options,
                     const TFineHandling& Fine, std::ostream& Out)
        : FFile(File),
          FInfo(Info),
          FOptions(Options),
          FFineHandling(Fine),
          FWriter(Out, Options.Csv, Options.Fine, Options.RightReferenceHz.has_value(),
                  Options.Status),
          FResults(FSession.Counter()),
          FLeft(static_cast<std::size_t>(kBlockFrames)) {
        const auto samples = static_cast<std::size_t>(kBlockFrames * Info.channels);
        if (ReadsAs16Bit(Info)) {
            FInterleaved16.resize(samples);
        } else {
            FInterleavedFloat.resize(samples);
        }
        TFrequencyCounter& counter = FSession.Counter();
        counter.SetDecimals(Options.Decimals);
        if (Options.Fine) {
            // A fine run prints no result of the counter: it has no display.
            const TFineChoice choice = FineChoiceOf(Options);
            FFine = std::make_unique<TParallelFine>(Info.samplerate, kFineWindowSeconds, choice,
                                                    std::thread::hardware_concurrency());
            FFineFeed = std::make_unique<TParallelFineFeed>(*FFine, FineReport());
            FSession.AddConsumer(*FFineFeed);
            if (choice.NeedsRight()) {
                FRight.resize(FLeft.size());
            }
        } else if (Options.Status) {
            FCheck = std::make_unique<TResultCheck>(
                counter,
                [this](const TCheckedResult& Result) { FResults.Keep(ResultWithStatus(Result)); },
                TResultCheck::TThreading::Inline);
            counter.SetDisplay(FCheck.get());
            FSession.AddConsumer(*FCheck);
        } else {
            counter.SetDisplay(&FResults);
        }
    }

    // Returns the number of results printed.
    std::int64_t Run() {
        const sf_count_t frames = FramesToRead(FInfo, FOptions);
        while (FRead < frames && FPrinted != FOptions.Count) {
            const sf_count_t got = ReadLeft(std::min(kBlockFrames, frames - FRead));
            if (got <= 0) {
                break;
            }
            CountBlock(got);
        }
        if (FFine) {
            FFine->Finish(FineReport());
        }
        return FPrinted;
    }

  private:
    // The left channel of the next Frames frames into FLeft (and the right one into FRight,
    // when the fine readings need it); the frames read.
    sf_count_t ReadLeft(sf_count_t Frames) {
        if (!FInterleaved16.empty()) {
            const sf_count_t got = sf_readf_short(FFile, FInterleaved16.data(), Frames);
            TakeChannels(FInterleaved16, got, [](std::int16_t Sample) { return Sample; });
            return got;
        }
        const sf_count_t got = sf_readf_float(FFile, FInterleavedFloat.data(), Frames);
        TakeChannels(FInterleavedFloat, got, As16Bit);
        return got;
    }

    template <typename Sample, typename Convert>
    void TakeChannels(const std::vector<Sample>& Interleaved, sf_count_t Frames, Convert To16Bit) {
        const auto channels = static_cast<std::size_t>(FInfo.channels);
        const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(Frames, 0));
        for (std::size_t k = 0; k < frames; ++k) {
            FLeft[k] = To16Bit(Interleaved[k * channels]);
        }
        for (std::size_t k = 0; k < frames && !FRight.empty(); ++k) {
            FRight[k] = To16Bit(Interleaved[k * channels + 1]);
        }
    }

    // The channels come apart, as a recorder splits them: the right one, when it is read, in
    // a buffer of its own.
    void CountBlock(sf_count_t Frames) {
        FRead += Frames;
        const bool split = !FRight.empty();
        const TBlockFormat format{16, split ? 2 : 1, FInfo.samplerate};
        const auto bytes = static_cast<std::uint16_t>(Frames * 2);
        FSession.Record(FLeft.data(), split ? FRight.data() : nullptr, bytes, format);
        for (const TResult& result : FResults.Take()) {
            const std::int64_t samples = FRead - FSession.Counter().State().SampleCount;
            FWriter.Write(PositionText(samples, FInfo.samplerate), result.Readout, result.Frequency,
                          result.Status);
            ++FPrinted;
        }
    }

    // Each fine reading is placed at the end of its window. Stops at --count.
    TFineMeter::TReport FineReport() {
        return [this](const TFineResult& Result, std::int64_t EndSample) {
            if (FPrinted != FOptions.Count) {
                TakeFineReading(FFineHandling, FWriter, PositionText(EndSample, FInfo.samplerate),
                                Result);
                ++FPrinted;
            }
        };
    }

    SNDFILE* FFile;
    const SF_INFO& FInfo;
    const TConsoleOptions& FOptions;
    const TFineHandling& FFineHandling;
    TResultWriter FWriter;
    TMeasuringSession FSession;
    TResultCollector FResults;
    // One of them holds a block of the file's frames, as they are read.
    std::vector<std::int16_t> FInterleaved16;
    std::vector<float> FInterleavedFloat;
    std::vector<std::int16_t> FLeft;
    std::vector<std::int16_t> FRight;  // when the fine readings need it
    sf_count_t FRead = 0;
    std::int64_t FPrinted = 0;
    std::unique_ptr<TParallelFine> FFine;          // with --fine
    std::unique_ptr<TParallelFineFeed> FFineFeed;  // its consumer of the session
    std::unique_ptr<TResultCheck> FCheck;          // with --status, without --fine
};

// A file's header may state any rate; the fine meter is built for sound cards' rates.
bool FineMeterTakes(int SampleRate, const std::string& Path, std::ostream& Err) {
    if (SampleRate >= kFineLowestRate && SampleRate <= kFineHighestRate) {
        return true;
    }
    const bool low = SampleRate < kFineLowestRate;
    Err << "kolebnik: --fine needs a sample rate of " << (low ? kFineLowestRate : kFineHighestRate)
        << " Hz or " << (low ? "more" : "less") << "; " << Path << " has " << SampleRate << " Hz\n";
    return false;
}

}  // namespace

int MeasureFile(const TConsoleOptions& Options, std::ostream& Out, std::ostream& Err,
                const TFineHandling& Fine) {
    const std::string& path = Options.InputFile;
    SF_INFO info{};
    const TSoundFile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        Err << "kolebnik: cannot read " << path << ": " << sf_strerror(nullptr) << '\n';
        return 1;
    }
    if (Options.Fine && !FineMeterTakes(info.samplerate, path, Err)) {
        return 1;
    }
    if (Options.Fine && FineChoiceOf(Options).NeedsRight() && info.channels < 2) {
        Err << "kolebnik: " << path << " has one channel; "
            << (Options.RightReferenceHz ? "--reference" : "--channel right")
            << " reads the right one\n";
        return 1;
    }
    TFileMeasurement measurement(file.get(), info, Options, Fine, Out);
    const std::int64_t printed = measurement.Run();
    if (!FlushResults(Out, Err)) {
        return 1;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        Err << "kolebnik: error reading " << path << ": " << sf_strerror(file.get()) << '\n';
        return 1;
    }
    // A script must be able to tell a file that gave nothing from one that gave results.
    if (printed == 0) {
        Err << "kolebnik: " << path
            << (Options.Fine ? ": no reading (a fine reading needs a second of sound)\n"
                             : ": no result (a result needs more than 48000 samples)\n");
        return 1;
    }
    return 0;
}

}  // namespace kolebnik::console
