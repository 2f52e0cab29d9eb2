#pragma once
// The results as the console prints them and the windows log them: "STAMP READING" per
// line, or as CSV a header line and
// "STAMP,FREQUENCY" rows with the frequency in full precision. The stamp is the local time of
// day (live input) or the position in the file (a file). Fine readings print as
// "STAMP 997.30012 ±0.00004 Hz ok", or in CSV as "STAMP,FREQUENCY,UNCERTAINTY,SNR,STATUS" with
// the frequency and the uncertainty empty when there is none; read through a reference tone,
// with ", reference +50.0123 ppm" (the card clock's offset it shows, or the reference's
// status when it is unusable), in CSV two more columns "REFERENCE_PPM,REFERENCE_STATUS".

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "measure/FineEstimator.h"

namespace kolebnik {

class TResultWriter {
  public:
    // With Csv the header line (of the fine columns with Fine, and the reference's with
    // Reference; the counter's with a status column with Status) is written at once.
    TResultWriter(std::ostream& Out, bool Csv, bool Fine = false, bool Reference = false,
                  bool Status = false);

    // Readout is the window's readout text; its padding blanks are not printed. Status, with
    // Status: the counter's result's ("ok", "no-signal", ...; empty when it was not checked),
    // a column of its own or a word after the reading.
    void Write(const std::string& Stamp, const std::string& Readout, double Frequency,
               const std::string& Status = {});
    void WriteFine(const std::string& Stamp, const TFineResult& Result);

  private:
    void WriteReference(const TFineReference& Reference);

    std::ostream& FOut;
    bool FCsv;
    bool FStatus;
};

// Flushes Out; false, with a line on Err giving the system's reason, when Out did not take
// everything written to it (a full disk, a device that failed). A reader that went away ends
// the program by SIGPIPE before this is reached, as with any filter.
bool FlushResults(std::ostream& Out, std::ostream& Err);
// The same for any text the program prints, What naming it ("the usage text").
bool FlushOutput(std::ostream& Out, std::ostream& Err, std::string_view What);

// "2026-12-22T10:15:02.117": the local time, to the millisecond. Any thread.
std::string LocalTimeText(std::chrono::system_clock::time_point At);

// Seconds from the start of a file to the end of its sample number Samples (counted from 1),
// with six decimals, which tells every sample apart at any common rate: "12.345021".
std::string PositionText(std::int64_t Samples, std::int32_t SampleRate);

// The shortest text that reads back as exactly this value ("1000", "1000.5",
// "999.9791710060404"), whatever the locale.
std::string FullPrecisionText(double Value);

}  // namespace kolebnik
