#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "platform/streams.h"
#include "tests/gui/PanelTestSupport.h"
#include "tests/measure/GeneratedSignals.h"
#include "ui/Colours.h"
#include "ui/MainWindow.h"

namespace kolebnik::ui {
namespace {

constexpr int kPatienceMs = 30000;

// Four seconds of sound at the recorder's rate, played by the simulated input in a loop.
sim::Signal Looped(kolebnik::testing::TSignal Signal) {
    Signal.Seconds = 4.0;
    return sim::Signal::Custom(kolebnik::testing::Generate(Signal));
}

sim::Signal Tones(std::vector<kolebnik::testing::TTone> List, double NoiseRms = 0.0) {
    kolebnik::testing::TSignal signal;
    signal.Tones = std::move(List);
    signal.NoiseRms = NoiseRms;
    return Looped(signal);
}

// An empty bar shows neither its blue nor its white: nothing a reader could take for a position.
bool LooksEmpty(QProgressBar* Bar) {
    const QImage image = Bar->grab().toImage();
    for (int y = 1; y + 1 < image.height(); ++y) {
        for (int x = 1; x + 1 < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == clBlue || pixel == clWhite) {
                return false;
            }
        }
    }
    return true;
}

class ReadoutMarksTest : public testing::PanelTest {
  protected:
    QLabel* Readout() { return Find<QLabel>("ST_Fr"); }
    QLabel* Mark(const char* name) { return Find<QLabel>(name); }
    bool Grey() { return TextColour(Readout()) == SystemColour(Readout(), clGrayText); }
    QString FirstHintLine() { return Readout()->toolTip().split('\n').first(); }
};

// Each look the readout takes, in both windows, from the sound at the input: the counter's
// number stays as it counted it.
TEST_F(ReadoutMarksTest, TheReadoutSaysHowFarTheCounterSNumberCanBeTrusted) {
    struct Case {
        const char* name;
        sim::Signal signal;
        const char* full;     // the readout's text in the full window
        const char* compact;  // and in the compact one
        const char* word;     // the mark; empty: none shown
        bool grey;
        bool emptyBar;
        const char* hint;  // the start of the tooltip
    };
    const Case cases[] = {
        {"a clean tone", sim::Signal::Sine(1000, 16000), "1000.00", " 1000", "", false, false,
         "частота"},
        {"silence", sim::Signal::Silence(), " 0.41", "    0", "no signal", true, true,
         "no tone stands out of the noise"},
        {"white noise", Tones({}, 0.2), nullptr, nullptr, "no signal", true, true,
         "no tone stands out of the noise"},
        {"a weak tone", Tones({{440.0, 0.01}}), " 0.41", "    0", "no signal", true, true,
         "the signal does not cross the counter's band of ±1000: the tone at 440.0 Hz"},
        {"two tones", Tones({{1000.0, 0.3}, {1234.0, 0.29}}), nullptr, nullptr, "several tones",
         false, false, "a second tone at 1234 Hz"},
    };
    for (const Case& c : cases) {
        for (const char* argument : {"tq", ""}) {
            SCOPED_TRACE(std::string(c.name) + (*argument ? " in the full window" : " compact"));
            sim_->SetInputSignal(0, c.signal);
            Open(argument);
            Blocks(18);  // past the first result, which counts the start-up crossing
            const char* text = *argument ? c.full : c.compact;
            if (text != nullptr) {
                EXPECT_EQ(Readout()->text(), text);
            }
            EXPECT_EQ(Mark("StatusMark")->isHidden() ? "" : Mark("StatusMark")->text(), c.word);
            EXPECT_EQ(Grey(), c.grey);
            EXPECT_EQ(LooksEmpty(Find<QProgressBar>("Gauge_Fr")), c.emptyBar);
            EXPECT_TRUE(FirstHintLine().startsWith(c.hint)) << Readout()->toolTip().toStdString();
            EXPECT_GE(QFontMetrics(Mark("StatusMark")->font()).height(),
                      QFontMetrics(Find<QLabel>("CalibrationNote")->font()).height())
                << "as readable as the calibration note";
            form_.reset();
        }
    }
}

// A frequency that steps from 1000 to 1500 Hz and back: no result whose period held a step is
// shown in black, and those between the steps are.
TEST_F(ReadoutMarksTest, AResultAcrossAStepIsGreyAndTheOthersAreNot) {
    kolebnik::testing::TSignal steps;
    steps.Shape = [](double t, double) {
        const double cycles = t < 2.0 ? 1000.0 * t : 2000.0 + 1500.0 * (t - 2.0);
        return 0.5 * std::sin(2.0 * std::numbers::pi * cycles);
    };
    sim_->SetInputSignal(0, Looped(steps));
    Open();
    int black = 0;
    int greyUnsteady = 0;
    QString last = Readout()->text();
    for (int block = 0; block < 80; ++block) {
        Blocks(1);
        if (Readout()->text() == last) {
            continue;
        }
        last = Readout()->text();
        SCOPED_TRACE(last.toStdString());
        if (!Grey()) {
            ++black;
            EXPECT_TRUE(last == "1000.00" || last == "1500.00" || block < 6);
        } else {
            // The step inside the estimate's second, or just before it, in the period's first
            // signal period, where only the count shows it.
            ++greyUnsteady;
            const QString word = Mark("StatusMark")->text();
            EXPECT_TRUE(word == "unsteady" || word == "miscounted") << word.toStdString();
            EXPECT_TRUE(FirstHintLine() == "the frequency changed within the second" ||
                        FirstHintLine().startsWith("the count is not the tone's"));
        }
    }
    EXPECT_GE(black, 8);
    EXPECT_GE(greyUnsteady, 3) << "four steps in 16 s";
}

// "P R" with a file in another format: while the recorder runs in it the readout is stale and
// says why; back in its own format the first result is the tone's, not a mix of two rates.
TEST_F(ReadoutMarksTest, WhileTheRecorderRunsInAFileSFormatTheReadoutIsStale) {
    sim_->SetInputSignal(0, sim::Signal::Sine(1000, 16000));
    Open();
    Blocks(12);
    ASSERT_EQ(Readout()->text(), "1000.00");
    ASSERT_FALSE(Grey());
    Click("StopRec");
    const QString path = SilentFileInAnotherFormat("small.wav", 11025 * 6);
    AnswerDialog("OpenDialog1", path);
    Click("Button1");
    ASSERT_EQ(sim_->LastInputFormat().wBitsPerSample, 8);
    Blocks(2);
    EXPECT_TRUE(Grey());
    EXPECT_EQ(Readout()->text(), "1000.00") << "the last reading in its own format";
    EXPECT_EQ(FirstHintLine(),
              "the recorder runs in the format of the file being played (11025 Hz, 8-bit mono), "
              "not in its own (48000 Hz, 16-bit stereo): readings resume once it is back");
    Blocks(20);
    EXPECT_TRUE(Grey()) << "results in the file's format are not shown";
    while (sim_->PlayAll() > 0) {
        ASSERT_TRUE(Settle());
    }
    ASSERT_EQ(sim_->LastInputFormat().nSamplesPerSec, 48000u);
    Find<QCheckBox>("CheckBox_Zap")->click();  // no decimals: the first result shows whole
    Blocks(6);
    EXPECT_EQ(Readout()->text(), " 1000");
    EXPECT_FALSE(Grey());
    EXPECT_EQ(FirstHintLine(), "частота");
}

// Fine mode: the status replaces the digits, the uncertainty stands beside an ok reading with
// the SNR in the tooltip, the decimals box is out of use, and no signal empties the bar in
// either theme.
TEST_F(ReadoutMarksTest, FineModeShowsTheUncertaintyAndAnEmptyBarForNoSignal) {
    struct Case {
        const char* name;
        sim::Signal signal;
        bool uncertainty;
        bool emptyBar;
    };
    const Case cases[] = {{"a tone", sim::Signal::Sine(1000, 16000), true, false},
                          {"silence", sim::Signal::Silence(), false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->SetInputSignal(0, c.signal);
        form_ = std::make_unique<TMainWindow>("tq", true);
        Settle();
        auto* box = Find<QCheckBox>("CheckBox_Zap");
        EXPECT_FALSE(box->isEnabled());
        EXPECT_TRUE(box->toolTip().contains("the digits follow the reading's uncertainty"));
        Blocks(6);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Readout()->text() != "…"; }, kPatienceMs));
        Settle();
        QLabel* mark = Mark("UncertaintyMark");
        EXPECT_EQ(!mark->isHidden(), c.uncertainty);
        if (c.uncertainty) {
            EXPECT_TRUE(mark->text().startsWith("±0.000")) << mark->text().toStdString();
            EXPECT_TRUE(Readout()->toolTip().contains("signal-to-noise ratio"));
        } else {
            EXPECT_EQ(Readout()->text(), "no signal");
            EXPECT_TRUE(Grey());
        }
        auto* bar = Find<QProgressBar>("Gauge_Fr");
        EXPECT_EQ(LooksEmpty(bar), c.emptyBar);
        QPalette dark = QApplication::palette();
        const QPalette light = dark;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        QApplication::setPalette(dark);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return LooksEmpty(bar) == c.emptyBar &&
                       bar->grab().toImage().pixelColor(bar->width() / 2, bar->height() / 2) !=
                           QColor(240, 240, 240);
            },
            kPatienceMs))
            << "and in a dark theme";
        QApplication::setPalette(light);
        // Back in classic mode the box works again and shows the decimals in use, and the
        // readout the counter's last result
        RightClickReadout();
        Find<QAction>("FineResolution")->trigger();
        Settle();
        EXPECT_TRUE(box->isEnabled());
        EXPECT_EQ(box->checkState(), Qt::Checked);
        // with the marks of the counter's last result, made meanwhile.
        EXPECT_EQ(LooksEmpty(bar), c.emptyBar);
        EXPECT_EQ(Mark("StatusMark")->isHidden() ? "" : Mark("StatusMark")->text(),
                  c.emptyBar ? "no signal" : "");
        EXPECT_FALSE(!Mark("UncertaintyMark")->isHidden());
        form_.reset();
    }
}

}  // namespace
}  // namespace kolebnik::ui
