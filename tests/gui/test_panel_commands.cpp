// The test panel's playback, file and query commands on the simulated driver: what they log,
// the files they write, what the output device plays and the state they leave.

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <string>

#include "platform/streams.h"
#include "tests/gui/PanelTestSupport.h"
#include "tests/platform/FileSizeLimit.h"
#include "ui/Colours.h"

namespace kolebnik::ui {
namespace {

using testing::DriverText;
using testing::WhenShown;

// Kept below 32767, the largest 16-bit sample, so both sine peaks fit without clipping.
constexpr double kAmplitude = 16000;
// The two channels carry different tones, so swapped or mixed channels fail the comparison. At 48
// kHz the left one repeats every 48 frames and the right one every 96.
const sim::Signal kLeftTone = sim::Signal::Sine(1000, kAmplitude);
const sim::Signal kRightTone = sim::Signal::Sine(500, kAmplitude);
constexpr std::size_t kBlockFrames = 10000;
constexpr std::size_t kFrameBytes = 4;  // 16-bit stereo, the window's format
// 10000 frames of 4 bytes are 40000 bytes, 20000 of them for each channel. The file and playback
// sizes below are built from this number.
constexpr std::size_t kBufferBytes = kBlockFrames * kFrameBytes;

// Copied with memcpy because the offset need not be aligned for a 16-bit read. Nothing is checked
// here: the caller must make sure that offset + 2 lies within the bytes.
std::int16_t SampleAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::int16_t sample;
    std::memcpy(&sample, bytes.data() + offset, 2);
    return sample;
}

// Frames as the input recorded them from its start: the two tones, interleaved.
void ExpectRecordedTones(const std::vector<std::uint8_t>& frames, std::size_t count,
                         std::size_t offset = 0) {
    // SampleAt does not check its offset, so the length has to be settled before the loop. A
    // failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_GE(frames.size(), offset + count * kFrameBytes);
    // Every 997th frame is enough: 997 leaves 37 when divided by 48 or by 96, so successive checks
    // fall on different phases of both tones. For 10000 frames that is 11 checks, from frame 0 to
    // frame 9970.
    for (std::size_t k = 0; k < count; k += 997) {
        const std::size_t at = offset + k * kFrameBytes;
        // The tone is computed from k, not from the offset, so the offset must point at the first
        // frame the input delivered. A lost or repeated block shifts the phase or the length and
        // is noticed.
        ASSERT_EQ(SampleAt(frames, at), kLeftTone.At(k, 48000)) << k;
        ASSERT_EQ(SampleAt(frames, at + 2), kRightTone.At(k, 48000)) << k;
    }
}

class PanelCommandsTest : public testing::PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        // The tones are in place before a test opens the window, so the first recorded block
        // already holds them.
        sim_->SetInputSignal(0, kLeftTone);
        sim_->SetInputSignal(1, kRightTone);
    }

    // A WAV file in the window's format, one and a half buffers of a ramp in both channels.
    QString ToneFile() {
        // Needs an open window, whose recorder supplies the format for the header. It also refills
        // fileData_, so a test compares with the file made last.
        const QString path = PathIn("tone.wav");
        platform::TMemoryStream left;
        platform::TMemoryStream right;
        // 15000 frames with the values 0 to 14999, which still fit in 16 bits. No value repeats,
        // so a buffer that is dropped, doubled or out of order shows, and the half buffer at the
        // end tests a short last read.
        for (std::int16_t k = 0; k < static_cast<std::int16_t>(kBlockFrames * 3 / 2); ++k) {
            left.WriteBuffer(&k, 2);
            right.WriteBuffer(&k, 2);
        }
        form_->Audio()->Recorder().WriteWaveFile(path.toStdString(), &left, &right);
        fileData_ = FileBytes(path);
        // Drops the 44 header bytes, leaving the 60000 sample bytes that the output device should
        // receive.
        fileData_.erase(fileData_.begin(), fileData_.begin() + 44);
        return path;
    }

    // The tone file, its header saying 24-bit samples.
    QString TwentyFourBitFile() {
        std::vector<std::uint8_t> bytes = FileBytes(ToneFile());
        bytes[34] = 24;
        const QString path = PathIn("deep.wav");
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Plays every queued buffer, also those the feeds queue meanwhile.
    void PlayOut() {
        // Settle lets the window handle the returned buffers and queue the next ones, so the loop
        // ends only when a pass finds nothing left to play.
        while (sim_->PlayAll() > 0) {
            ASSERT_TRUE(Settle());
        }
    }

    // Ends the recording that Open began and makes sure the window is at rest, so that what a test
    // sees afterwards comes from its own command.
    void Stopped() {
        Click("StopRec");
        ASSERT_EQ(Text("Status"), "Idle");
    }

    // Stops the recording the window started with and records again, into live.wav in the
    // test's folder; returns the file's path.
    QString RecordAgainToLiveFile() {
        Stopped();
        const QString path = PathIn("live.wav");
        AnswerDialog("SaveDialog1", path);
        Click("RecFile");
        return path;
    }

    QColor StatusColour() { return TextColour(Find<QLabel>("Status")); }

    // Samples of the file ToneFile wrote last, without the header; empty until ToneFile has run.
    std::vector<std::uint8_t> fileData_;
};

TEST_F(PanelCommandsTest, StartPlayWithNothingRecordedDoesNothing) {
    Open();
    Stopped();
    Click("StartPlay");
    EXPECT_EQ(Text("Status"), "Idle");
    // No block was delivered before the stop, so there is nothing to play, and the device ID must
    // still be the one from before any opening.
    EXPECT_EQ(sim_->LastOutputDeviceId(), -2) << "no output device was opened";
}

TEST_F(PanelCommandsTest, StartPlayPlaysTheLastRecording) {
    Open();
    Blocks(2);
    Stopped();
    Click("StartPlay");
    EXPECT_EQ(Text("Status"), "Playing");
    EXPECT_TRUE(Find<QWidget>("StopPlay")->isEnabled());
    // Playing a recording starts in red, while PlayFile starts in black and turns red only after
    // its first buffer.
    EXPECT_EQ(StatusColour(), clRed);
    ASSERT_TRUE(sim_->PlayOneBuffer());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(StatusColour(), clBlue) << "one change per played buffer";
    PlayOut();
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_EQ(StatusColour(), clBlack);
    // Exactly 80000 bytes: both blocks once, with nothing added at the end.
    EXPECT_EQ(sim_->Played().size(), 2 * kBufferBytes);
    ExpectRecordedTones(sim_->Played(), 2 * kBlockFrames);
}

TEST_F(PanelCommandsTest, StartPlayWithAnEmptyRightChannelPlaysTheLeftAlone) {
    Open();
    Blocks(1);
    Stopped();
    // Emptied after the stop, so the left channel still holds its block. StartPlay then drops the
    // empty stream, and RightData is null from there on.
    form_->RightData->Clear();
    Click("StartPlay");
    EXPECT_EQ(form_->RightData, nullptr);
    PlayOut();
    // The output equals the left stream byte for byte, 20000 bytes of one channel, with no silence
    // interleaved for the right.
    EXPECT_EQ(sim_->Played(), form_->LeftData->Data());
}

TEST_F(PanelCommandsTest, StopPlayEndsThePlay) {
    Open();
    Blocks(3);
    Stopped();
    Click("StartPlay");
    // One of three buffers is played, so the stop comes while others are still waiting.
    ASSERT_TRUE(sim_->PlayOneBuffer());
    Click("StopPlay");
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_FALSE(sim_->OutputOpen());
    // Only an upper bound, 120000 bytes: the play must not have run to its end.
    EXPECT_LT(sim_->Played().size(), 3 * kBufferBytes);
}

TEST_F(PanelCommandsTest, SaveToFileRightAfterStartUpWritesAnEmptyWaveFile) {
    Open();
    Stopped();
    const QString path = PathIn("empty.wav");
    AnswerDialog("SaveDialog1", path);
    Click("SaveToFile");
    const auto bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 44u);
    // The size at offset 4 leaves out the first 8 bytes, so a bare 44-byte header gives 36; the
    // data size at offset 40 is 0.
    EXPECT_EQ(LE32(bytes, 4), 36u);
    EXPECT_EQ(LE32(bytes, 40), 0u);
    EXPECT_EQ(LogLines().last(), "Save sound : empty.wav");
}

TEST_F(PanelCommandsTest, SaveToFileHoldsTheRecordedBlocksAndTakesTheDefaultExtension) {
    Open();
    Blocks(3);
    Stopped();
    // The answer has no extension, yet the file is read back as take.wav.
    AnswerDialog("SaveDialog1", PathIn("take"));
    Click("SaveToFile");
    const auto bytes = FileBytes(PathIn("take.wav"));
    ASSERT_EQ(bytes.size(), 44 + 3 * kBufferBytes);
    EXPECT_EQ(LE32(bytes, 40), 3 * kBufferBytes);
    ExpectRecordedTones(bytes, 3 * kBlockFrames, 44);
    EXPECT_EQ(LogLines().last(), "Save sound : take.wav");
}

TEST_F(PanelCommandsTest, RecordFileThenStopRecordGivesTheBlocksWithTheirSizes) {
    Open();
    const QString path = RecordAgainToLiveFile();
    EXPECT_EQ(LogLines().last(), "Recording to file : live.wav");
    EXPECT_EQ(Text("Status"), "Recording");
    Blocks(3);
    Click("StopRec");
    const auto bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 44 + 3 * kBufferBytes);
    EXPECT_EQ(LE32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(LE32(bytes, 40), 3 * kBufferBytes);
    EXPECT_EQ(LE32(bytes, 24), 48000u);
    ExpectRecordedTones(bytes, 3 * kBlockFrames, 44);
}

// The disk fills up (a file size limit stands in) in the second block: the file keeps the frames
// written whole and is finished for them, the log and the error box name it and the reason, and
// measuring goes on without the file.
TEST_F(PanelCommandsTest, RecordFileOnAFullDiskEndsTheFileAndMeasuringGoesOn) {
    Open();
    const QString path = RecordAgainToLiveFile();
    Blocks(1);
    QString error;
    {
        kolebnik::testing::FileSizeLimit limit(44 + kBufferBytes + 1001);
        error = ErrorBoxOf([&] { Blocks(1); });
    }
    const QString expected =
        "Recording to file stopped: Stream write error in file \"" + path + "\". File too large";
    EXPECT_EQ(error, expected);
    EXPECT_EQ(LogLines().last(), expected);
    EXPECT_EQ(Text("Status"), "Recording");
    const auto blocks = form_->BlockHandler().BlockCount();
    Blocks(2);
    EXPECT_EQ(form_->BlockHandler().BlockCount(), blocks + 2);
    Click("StopRec");
    const auto bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 44 + kBufferBytes + 1000);
    EXPECT_EQ(LE32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(LE32(bytes, 40), kBufferBytes + 1000);
    ExpectRecordedTones(bytes, kBlockFrames + 250, 44);
}

TEST_F(PanelCommandsTest, SaveToFileOnAFullDiskSaysSoAndKeepsWhatWasWritten) {
    Open();
    Blocks(2);
    Stopped();
    const QString path = PathIn("take.wav");
    AnswerDialog("SaveDialog1", path);
    QString error;
    {
        // The limit falls exactly between the first and the second recorded block, so the file
        // ends on a whole frame.
        kolebnik::testing::FileSizeLimit limit(44 + kBufferBytes);
        error = ErrorBoxOf([&] { Click("SaveToFile"); });
    }
    EXPECT_EQ(error, "Stream write error in file \"" + path + "\". File too large");
    const auto bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 44 + kBufferBytes);
    // The header gives the 40000 bytes that reached the disk, not the 80000 that were to be saved.
    EXPECT_EQ(LE32(bytes, 40), kBufferBytes);
    ExpectRecordedTones(bytes, kBlockFrames, 44);
}

TEST_F(PanelCommandsTest, PlayFilePlaysItToTheEnd) {
    Open();
    Stopped();
    // ToneFile runs before the click and fills fileData_, against which the output is compared at
    // the end.
    AnswerDialog("OpenDialog1", ToneFile());
    Click("PlayFile");
    EXPECT_EQ(LogLines().last(), "Playing file : tone.wav");
    EXPECT_EQ(Text("Status"), "Playing");
    EXPECT_TRUE(Find<QWidget>("StopPlay")->isEnabled());
    EXPECT_EQ(StatusColour(), clBlack);
    ASSERT_TRUE(sim_->PlayOneBuffer());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(StatusColour(), clRed);
    PlayOut();
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_EQ(sim_->Played(), fileData_);
}

TEST_F(PanelCommandsTest, LoopOncePlaysTheFileTwice) {
    Open();
    Stopped();
    // Set before the play starts; the output must then be the 60000 bytes twice in a row, without
    // a gap at the seam.
    Click("cbLoop");
    EXPECT_TRUE(form_->LoopOnce);
    AnswerDialog("OpenDialog1", ToneFile());
    Click("PlayFile");
    PlayOut();
    EXPECT_EQ(Text("Status"), "Idle");
    std::vector<std::uint8_t> twice = fileData_;
    twice.insert(twice.end(), fileData_.begin(), fileData_.end());
    EXPECT_EQ(sim_->Played(), twice);
}

TEST_F(PanelCommandsTest, PlayFileWithoutAnOutputDeviceLogsWhy) {
    Open();
    Stopped();
    AnswerDialog("OpenDialog1", ToneFile());
    sim_->FailNext(sim::Op::WaveOutOpen, sim::SimDriver::SIMERR_FAULT);
    Click("PlayFile");
    const QStringList lines = LogLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "Playing file : tone.wav");
    EXPECT_EQ(lines.last().toStdString(), "Could not open the output device for playing: " +
                                              DriverText(sim::SimDriver::SIMERR_FAULT));
    EXPECT_EQ(Text("Status"), "Idle");
}

TEST_F(PanelCommandsTest, CancelledDialogsDoNothing) {
    Open();
    Stopped();
    // The log is compared with an empty list after each button, so a line written by an earlier
    // one would fail the later ones too.
    for (const auto& [button, dialog] : {std::pair{"PlayFile", "OpenDialog1"},
                                         {"Button1", "OpenDialog1"},
                                         {"RecFile", "SaveDialog1"},
                                         {"SaveToFile", "SaveDialog1"}}) {
        AnswerDialog(dialog, std::nullopt);
        Click(button);
        EXPECT_EQ(LogLines(), QStringList{}) << button;
        EXPECT_EQ(Text("Status"), "Idle") << button;
    }
    // Button1 and RecFile would start the recorder, so a cancelled dialog must have stopped them
    // before that point.
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_EQ(QDir(PathIn("")).entryList(QDir::Files), QStringList{});
}

// A typed name is completed in the box; no list pops up to stay behind the dialog.
TEST_F(PanelCommandsTest, ATypedNameIsCompletedInTheBoxWithoutAPopUp) {
    Open();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    Stopped();
    const QString file = ToneFile();
    QString completed;
    bool popped = true;
    WhenShown(
        form_.get(), [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            dialog->setDirectory(QFileInfo(file).path());
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setFocus();
            // The names come from a thread that reads the folder: typed again until they came.
            const bool inTime = QTest::qWaitFor([&] {
                name->clear();
                QTest::keyClicks(name, "ton");
                return name->text() == "tone.wav";
            });
            completed = inTime ? name->text() : "(not completed) " + name->text();
            popped = QApplication::activePopupWidget() != nullptr;
            if (popped) {
                QApplication::activePopupWidget()->close();
            }
            // Enter on a name that is no file would ask about it in a box of its own.
            if (inTime) {
                QTest::keyClick(name, Qt::Key_Return);
            }
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
    Click("PlayFile");
    EXPECT_EQ(completed, "tone.wav");
    EXPECT_FALSE(popped);
    EXPECT_EQ(LogLines(), QStringList{"Playing file : tone.wav"});
}

// A file held by another stream cannot be opened, and none can be created in a folder that is
// not there: the stream's error reaches the error box, and the window carries on.
TEST_F(PanelCommandsTest, FileErrorsEndInTheErrorBoxAndTheWindowWorksOn) {
    Open();
    Stopped();
    const QString held = ToneFile();
    // Lives to the end of the test, so the file stays held for both buttons that try to open it.
    const platform::TFileStream holder(held.toStdString(), platform::TFileMode::fmCreate);
    const QString missing = PathIn("missing/new.wav");
    struct Case {
        const char* button;
        const char* dialog;
        QString path;
        const char* error;
        QStringList logged;  // before the error
    };
    const Case cases[] = {
        {"PlayFile", "OpenDialog1", held, "Cannot open file \"", {"Playing file : tone.wav"}},
        {"Button1", "OpenDialog1", held, "Cannot open file \"", {"Playing file : tone.wav"}},
        {"RecFile", "SaveDialog1", missing, "Cannot create file \"", {}},
        {"SaveToFile", "SaveDialog1", missing, "Cannot create file \"", {}},
    };
    for (const auto& c : cases) {
        // The log grows from case to case, so each one is compared with what stood there before
        // its click.
        const QStringList before = LogLines();
        AnswerDialog(c.dialog, c.path);
        const QString error = ErrorBoxOf([&] { Click(c.button); });
        EXPECT_TRUE(error.startsWith(c.error)) << c.button << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(c.path)) << c.button << ": " << error.toStdString();
        EXPECT_EQ(LogLines(), before + c.logged) << c.button;
        EXPECT_EQ(Text("Status"), "Idle") << c.button;
        // The file has to fail before the recorder is started, or Button1 and RecFile would leave
        // the input open behind the error.
        EXPECT_FALSE(sim_->InputOpen()) << c.button;
    }
    Click("StartRec");
    EXPECT_EQ(Text("Status"), "Recording");
    Blocks(1);
}

// A file of 24-bit samples is refused in the error box, which names the file and what it holds;
// nothing plays, and the window works on.
TEST_F(PanelCommandsTest, PlayFileRefusesOtherSamplesInTheErrorBox) {
    Open();
    Stopped();
    const QString deep = TwentyFourBitFile();
    AnswerDialog("OpenDialog1", deep);
    const QString error = ErrorBoxOf([&] { Click("PlayFile"); });
    EXPECT_EQ(error, "File \"" + deep + "\" has 24-bit samples; Play File plays 8- and 16-bit PCM");
    EXPECT_EQ(LogLines(), QStringList{"Playing file : deep.wav"});
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_FALSE(sim_->OutputOpen());
    Click("StartRec");
    EXPECT_EQ(Text("Status"), "Recording");
}

TEST_F(PanelCommandsTest, QueryLogsTheDeviceAndTheMixer) {
    Open();
    Stopped();
    // A line of its own in the log shows that Query appends and does not clear.
    Find<QPlainTextEdit>("Memo1")->appendPlainText("before");
    Click("Query");
    EXPECT_EQ(LogLines(),
              (QStringList{"before", "Sim Wave Device",
                           "Full-duplex support, 11.025/22.05/44.1 kHz, Mono/Stereo, 8/16-bit, "
                           "Playback Controls: Separate L/R Volume",
                           "Sim Mixer", "Mixer devices present: 1. DeviceID 0 has:",
                           "Playback: PCM, ", "Recording: Mic, "}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_FALSE(sim_->OutputOpen()) << "closed once the posted close was handled";
}

TEST_F(PanelCommandsTest, QueryWithoutCapabilitiesAndMixerLogsFourEmptyLinesAndWhy) {
    // Removed before the window opens, so it starts without a mixer.
    sim_->SetMixers({});
    Open();
    Stopped();
    Find<QPlainTextEdit>("Memo1")->appendPlainText("before");
    sim_->FailNext(sim::Op::WaveOutCaps, sim::SimDriver::SIMERR_FAULT);
    Click("Query");
    EXPECT_EQ(
        LogLines(),
        (QStringList{"before", "", "",
                     QString::fromStdString(DriverText(sim::SimDriver::SIMERR_FAULT)), "", ""}));
}

// "P R" plays the file while the recording goes on; when the file has played, the status still
// names the recorder, which records on.
TEST_F(PanelCommandsTest, PlayAndRecordPlaysTheFileWhileRecording) {
    // No stop here: the recorder is already running when the file is chosen, and it keeps its own
    // format.
    Open();
    AnswerDialog("OpenDialog1", ToneFile());
    Click("Button1");
    EXPECT_EQ(LogLines().last(), "Playing file : tone.wav");
    EXPECT_EQ(Text("Status"), "Recording");
    // The status belongs to the recorder during this play, so Stop Play stays disabled although a
    // file is playing.
    EXPECT_FALSE(Find<QWidget>("StopPlay")->isEnabled());
    Blocks(1);
    PlayOut();
    EXPECT_EQ(sim_->Played(), fileData_);
    EXPECT_EQ(Text("Status"), "Recording");
    EXPECT_FALSE(Find<QWidget>("Query")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("StopRec")->isEnabled());
    EXPECT_TRUE(sim_->InputRunning());
}

// After a stop the recorder opens in the file's format (8-bit mono 11025 Hz here); when the file
// has played it records in its own format again, and the blocks are measured at its rate.
TEST_F(PanelCommandsTest, PlayAndRecordWithAFileInAnotherFormatGivesTheRecorderItsFormatBack) {
    Open();
    Stopped();
    const QString path = SilentFileInAnotherFormat("small.wav", 3000);
    AnswerDialog("OpenDialog1", path);
    Click("Button1");
    EXPECT_EQ(sim_->LastInputFormat().wBitsPerSample, 8);
    PlayOut();
    const mm::WAVEFORMATEX format = sim_->LastInputFormat();
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_TRUE(sim_->InputRunning());
    EXPECT_EQ(Text("Status"), "Recording");
    Blocks(5);
    EXPECT_NEAR(form_->Counter().Frequency(), 1000, 1) << "measured at 48 kHz again";
    EXPECT_EQ(form_->LeftData->Size(), 5 * kBufferBytes / 2) << "the left channel, split again";
}

TEST_F(PanelCommandsTest, RecordWithPlayThroughPlaysTheInputUntilReleased) {
    Open();
    auto* playThrough = Find<QAbstractButton>("SpeedButton1");
    playThrough->click();
    EXPECT_TRUE(playThrough->isChecked());
    EXPECT_TRUE(form_->PlayThrough);
    EXPECT_EQ(Text("Status"), "Recording");
    Blocks(2);
    PlayOut();
    EXPECT_EQ(sim_->Played().size(), 2 * kBufferBytes);
    ExpectRecordedTones(sim_->Played(), 2 * kBlockFrames);
    EXPECT_EQ(Text("Status"), "Recording") << "each played block ends a play; recording goes on";
    // This block is not played out, so the button is released while the play-through still has
    // work, and both devices must close all the same.
    Blocks(1);
    playThrough->click();
    EXPECT_FALSE(form_->PlayThrough);
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_FALSE(sim_->OutputOpen());
    EXPECT_EQ(Text("Status"), "Idle");
}

// "Recording" shows Pause Rec released, so every command that ends in it leaves the recorder
// recording, also one paused before a stop.
TEST_F(PanelCommandsTest, CommandsThatStartRecordingResumeAPausedRecorder) {
    struct Case {
        const char* button;
        bool stopFirst;
        const char* dialog;  // answered with a file, or none
    };
    const Case cases[] = {{"StartRec", true, nullptr},
                          {"RecFile", true, "SaveDialog1"},
                          {"Button1", false, "OpenDialog1"},
                          {"Button1", true, "OpenDialog1"},
                          {"SpeedButton1", false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.button << (c.stopFirst ? " after a stop" : ""));
        Open();
        // Made after Open, since ToneFile needs the window's recorder. RecFile gets a path to
        // write to instead of an existing file.
        const QString file = std::string(c.button) == "RecFile" ? PathIn("live.wav") : ToneFile();
        // Paused before the optional stop, so the cases with a stop also cover a pause left over
        // from the earlier recording.
        Click("PauseRec");
        ASSERT_TRUE(Find<QAbstractButton>("PauseRec")->isChecked());
        if (c.stopFirst) {
            Stopped();
        }
        if (c.dialog != nullptr) {
            AnswerDialog(c.dialog, file);
        }
        Click(c.button);
        EXPECT_EQ(Text("Status"), "Recording");
        EXPECT_FALSE(Find<QAbstractButton>("PauseRec")->isChecked());
        const auto blocks = form_->BlockHandler().BlockCount();
        Blocks(1);
        // The label alone could be wrong; a counted block proves that the recorder is no longer
        // paused.
        EXPECT_EQ(form_->BlockHandler().BlockCount(), blocks + 1) << "the block is measured";
        form_.reset();
    }
}

// With the driver playing on its own thread, each played buffer's colour change reaches the
// window through its event queue.
TEST_F(PanelCommandsTest, PlaybackOnTheDriversThreadEndsIdle) {
    Open();
    Blocks(3);
    Stopped();
    // Switched only after the recording, whose blocks the test delivers itself. From here the
    // driver returns the buffers without PlayOut.
    sim_->SetClock(sim::Clock::AsFastAsBuffersReturn);
    Click("StartPlay");
    // Waiting this way keeps the event queue running, which the colour changes and the end of the
    // play depend on; it gives up after 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Text("Status") == "Idle"; }, 10000));
    EXPECT_EQ(sim_->Played().size(), 3 * kBufferBytes);
    EXPECT_EQ(StatusColour(), clBlack);
}

}  // namespace
}  // namespace kolebnik::ui
