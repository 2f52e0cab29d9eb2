#pragma once
// The full window on the simulated driver's Manual clock, for the tests of the test panel's
// commands: the test moves every recorded and played block, and fills in the file dialogs and
// answers the error box as a user would.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "platform/sim/SimDriver.h"
#include "platform/streams.h"
#include "tests/gui/WindowDriving.h"
#include "ui/MainWindow.h"
#include "ui/MessageHooks.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kolebnik::ui::testing {

// The driver's words for an error code, as the window's messages quote them.
inline std::string DriverText(mm::MMRESULT code) {
    std::array<char, mm::MAXERRORLENGTH> text{};
    mm::waveOutGetErrorTextA(code, text.data(), text.size() - 1);
    return text.data();
}

class PanelTest : public ::testing::Test {
  protected:
    // The player's spool file goes to the current directory: a folder of the test's own. The
    // test's sound context has the hidden windows tied to Qt as the program ties them.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
        InstallMessageHooks();
        sim_ = sim::SimDriver::Install();
    }
    void TearDown() override {
        form_.reset();
        QDir::setCurrent(startFolder_);
    }

    TMainWindow& Open(const QString& firstArgument = "tq") {
        form_ = std::make_unique<TMainWindow>(firstArgument);
        Settle();
        return *form_;
    }

    // Runs the queued UI work and the posted messages until none is left; false when they do
    // not come to rest.
    static bool Settle() {
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::processEvents();
            if (platform::DispatchPostedMessages() == 0) {
                QCoreApplication::processEvents();
                if (platform::DispatchPostedMessages() == 0) {
                    return true;
                }
            }
        }
        return false;
    }

    void Blocks(int count) {
        for (int b = 0; b < count; ++b) {
            ASSERT_TRUE(sim_->CaptureBlock()) << "block " << b;
            Settle();
        }
    }

    template <typename Control>
    Control* Find(const char* name) {
        return FindControl<Control>(form_.get(), name);
    }
    QString Text(const char* label) { return Find<QLabel>(label)->text(); }

    // A right click on the readout, as the desktop delivers it; returns the menu it opened.
    QMenu* RightClickReadout() {
        auto* readout = Find<QLabel>("ST_Fr");
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20),
                                readout->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(readout, &click);
        auto* menu = form_->findChild<QMenu*>("ReadoutMenu");
        EXPECT_NE(menu, nullptr);
        return menu;
    }
    void Click(const char* button) { Find<QAbstractButton>(button)->click(); }
    // The log after the full window's first line, which names the input device (whose own
    // tests read it).
    QStringList LogLines() {
        const QString log = Find<QPlainTextEdit>("Memo1")->toPlainText();
        QStringList lines = log.isEmpty() ? QStringList{} : log.split('\n');
        if (!lines.isEmpty() && lines.first().startsWith("Input device: ")) {
            lines.removeFirst();
        }
        return lines;
    }

    void AnswerDialog(const char* name, std::optional<QString> path) {
        AnswerFileDialog(form_.get(), name, std::move(path));
    }
    QString ErrorBoxOf(const std::function<void()>& action) {
        return testing::ErrorBoxOf(form_.get(), action);
    }

    QString PathIn(const QString& name) const { return folder_.filePath(name); }

    // A WAV file of Frames frames of silence in another format than the window's: 8-bit mono
    // at 11025 Hz. Returns its path.
    QString SilentFileInAnotherFormat(const QString& name, std::size_t Frames) const {
        const QString path = PathIn(name);
        platform::TMemoryStream samples;
        const std::vector<std::uint8_t> middle(Frames, 0x80);
        samples.WriteBuffer(middle.data(), static_cast<std::int64_t>(middle.size()));
        audio::TAudio other;
        other.Recorder().SetBitsPerSample(audio::TBPS::_8);
        other.Recorder().SetChannels(audio::TChannels::Mono);
        other.Recorder().SetSampleRate(11025);
        other.Recorder().WriteWaveFile(QFile::encodeName(path).toStdString(), &samples, nullptr);
        return path;
    }

    static std::vector<std::uint8_t> FileBytes(const QString& path) {
        std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::uint32_t LE32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }

    platform::TSoundContext sound_;
    std::shared_ptr<sim::SimDriver> sim_;
    std::unique_ptr<TMainWindow> form_;

  private:
    const QString startFolder_ = QDir::currentPath();
    QTemporaryDir folder_;
};

// A window whose tests read or write the configuration folder: a folder of their own, and a
// 1000 Hz tone at the input.
class ConfiguredPanelTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        sim_->SetInputSignal(0, sim::Signal::Sine(1000, 16000));
    }

    QTemporaryDir config_;
};

}  // namespace kolebnik::ui::testing
