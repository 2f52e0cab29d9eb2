/*
 * Writes measuring results to a stream the caller owns, one line per result, as words or as CSV
 * rows. The constructor fixes the form and writes the CSV header, so the calls that follow have to
 * match the columns it announced: Write for the counter's results, WriteFine for fine ones, which
 * hands any reference to WriteReference. Lines end without a flush, so a failed write may only
 * come to light in FlushOutput.
 */
#include "measure/ResultWriter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "measure/FineText.h"
#include "measure/RunReport.h"

namespace kolebnik {
namespace {

constexpr int kPositionDecimals = 6;

// Drops leading blanks only. A text of nothing but blanks gives an empty string, since substr from
// npos would throw.
std::string Trimmed(const std::string& Text) {
    const auto first = Text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : Text.substr(first);
}

}  // namespace

TResultWriter::TResultWriter(std::ostream& Out, bool Csv, bool Fine, bool Reference, bool Status)
    : FOut(Out), FCsv(Csv), FStatus(Status) {
    // Fine and Reference shape the header alone and are not kept: the rows get their reference
    // columns from each result.
    if (FCsv) {
        FOut << (Fine ? "time,frequency_hz,uncertainty_hz,snr_db,status" : "time,frequency_hz")
             << (Status ? ",status" : "")
             << (Reference ? ",reference_ppm,reference_status\n" : "\n");
    }
}

void TResultWriter::Write(const std::string& Stamp, const std::string& Readout, double Frequency,
                          const std::string& Status) {
    if (FCsv) {
        FOut << Stamp << ',' << FullPrecisionText(Frequency);
    } else {
        FOut << Stamp << ' ' << Trimmed(Readout);
    }
    // In CSV the comma is written for an empty status too, so that each row keeps its column
    // count.
    if (FStatus) {
        FOut << (FCsv ? "," : " ") << Status;
    }
    FOut << '\n';
}

void TResultWriter::WriteFine(const std::string& Stamp, const TFineResult& Result) {
    if (!FCsv) {
        FOut << Stamp << ' ' << FineReadingText(Result);
    } else {
        FOut << Stamp << ',';
        if (Result.HasFrequency()) {
            FOut << FullPrecisionText(Result.FrequencyHz) << ','
                 << FullPrecisionText(Result.UncertaintyHz);
        } else {
            // With the commas around it, this leaves both fields empty: "STAMP,,,SNR,STATUS".
            FOut << ',';
        }
        // Digital silence has no SNR to give.
        FOut << ',' << (std::isfinite(Result.SnrDb) ? FixedText(Result.SnrDb, 2) : std::string())
             << ',' << FineStatusName(Result.Status);
    }
    if (Result.Reference) {
        WriteReference(*Result.Reference);
    }
    FOut << '\n';
}

void TResultWriter::WriteReference(const TFineReference& Reference) {
    const TFineStatus status = Reference.Reference->Status;
    if (FCsv) {
        FOut << ',' << (Reference.Ppm ? FullPrecisionText(*Reference.Ppm) : std::string()) << ','
             << FineStatusName(status);
    } else if (Reference.Ppm) {
        // Four decimals here, where SignedPpm's default is three.
        FOut << ", reference " << measure::SignedPpm(*Reference.Ppm, 4) << " ppm";
    } else if (status == TFineStatus::Ok) {
        FOut << ", reference not at " << FullPrecisionText(Reference.ReferenceHz) << " Hz";
    } else {
        FOut << ", reference " << FineStatusWords(status);
    }
}

// A stream in error keeps the errno of the write that failed, as long as nothing since has
// called the system and failed.
bool FlushResults(std::ostream& Out, std::ostream& Err) {
    return FlushOutput(Out, Err, "the results");
}

bool FlushOutput(std::ostream& Out, std::ostream& Err, std::string_view What) {
    // A stream stays in error once a write has failed, so this one test also covers the earlier
    // writes.
    Out.flush();
    if (Out) {
        return true;
    }
    // Taken before anything goes to Err, whose own writes could change errno.
    const int error = errno;
    Err << "kolebnik: cannot write " << What << ": "
        << (error != 0 ? std::strerror(error) : "the output took no more") << '\n';
    return false;
}

std::string LocalTimeText(std::chrono::system_clock::time_point At) {
    using namespace std::chrono;
    const auto sinceEpoch = At.time_since_epoch();
    // Both casts cut off rather than round, so the parts agree: 1999 ms gives 1 s and 999 ms,
    // never 2 s.
    const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const auto millis = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    std::tm local{};
    // Fills the caller's own tm, where localtime would share one between threads.
    localtime_r(&seconds, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string PositionText(std::int64_t Samples, std::int32_t SampleRate) {
    char text[64];
    // Divided as doubles: 72000 samples at 48000 Hz give "1.500000".
    const double seconds = static_cast<double>(Samples) / SampleRate;
    const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed,
                                   kPositionDecimals)
                         .ptr;
    return std::string(text, end);
}

std::string FullPrecisionText(double Value) {
    // The shortest form of a double takes at most 24 characters, exponent included.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, Value).ptr;
    return std::string(text, end);
}

}  // namespace kolebnik
