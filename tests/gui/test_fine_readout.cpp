#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <memory>

#include "tests/gui/PanelTestSupport.h"
#include "ui/Colours.h"
#include "ui/MainWindow.h"

namespace kolebnik::ui {
namespace {

// The fine estimator reports from a thread of its own: the test waits for the readout to
// change (long only when it fails to).
constexpr int kPatienceMs = 30000;

// Sees a widget's face turn a colour. A flash lasts 100 ms, less than a loaded machine may take
// to come back to look at it.
class TFaceWatch : public QObject {
  public:
    TFaceWatch(QWidget* Widget, QColor Colour) : FWidget(Widget), FColour(Colour) {
        Widget->installEventFilter(this);
    }
    bool Seen() const { return FSeen; }

  protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        FSeen = FSeen || (Event->type() == QEvent::PaletteChange && FaceColour(FWidget) == FColour);
        return false;
    }

  private:
    QWidget* FWidget;
    QColor FColour;
    bool FSeen = false;
};

class FineReadoutTest : public testing::PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        sim_->SetInputSignal(0, sim::Signal::Sine(1000, 16000));
    }

    void OpenWith(const QString& firstArgument, bool fine) {
        form_ = std::make_unique<TMainWindow>(firstArgument, fine);
        Settle();
    }

    QAction* FineResolution() { return form_->findChild<QAction*>("FineResolution"); }

    void ClickFineResolution() {
        QMenu* menu = RightClickReadout();
        ASSERT_TRUE(menu->isVisible());
        QAction* action = FineResolution();
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), "Fine resolution");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        Settle();
    }

    // Records a second and a bit, then waits for the readout to leave Before.
    QString ReadoutAfterASecond(const QString& Before) {
        Blocks(6);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Text("ST_Fr") != Before; }, kPatienceMs));
        Settle();
        return Text("ST_Fr");
    }
};

TEST_F(FineReadoutTest, TheMenuSwitchesTheReadoutToTheFineReadingAndBackInBothWindows) {
    struct Case {
        QString argument;
        QString classic;
    };
    const Case cases[] = {{"tq", "1000.00"}, {"", " 1000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        OpenWith(c.argument, false);
        Blocks(12);  // past the first result, which counts the start-up crossing
        EXPECT_EQ(Text("ST_Fr"), c.classic);
        EXPECT_FALSE(FineResolution()->isChecked());

        ClickFineResolution();
        EXPECT_TRUE(FineResolution()->isChecked());
        EXPECT_EQ(Text("ST_Fr"), "…") << "waiting for a second of sound";
        // The counter's last flash goes off first, so that the watch sees the fine reading's.
        QWidget* indicator = Find<QWidget>("Shape_1Sek");
        ASSERT_TRUE(QTest::qWaitFor([&] { return FaceColour(indicator) != clAquaQ; }, kPatienceMs));
        const TFaceWatch flash(indicator, clAquaQ);
        const QString fine = ReadoutAfterASecond("…");
        // As many digits as fit in the readout's eight characters: more than the counter's.
        EXPECT_EQ(fine, "1000.000");
        EXPECT_EQ(Find<QProgressBar>("Gauge_Fr")->value(), 45);
        EXPECT_TRUE(flash.Seen()) << "the reading flashes";

        // The counter's results go on, but do not reach the panel.
        Blocks(10);
        EXPECT_EQ(Text("ST_Fr"), "1000.000");

        ClickFineResolution();
        EXPECT_FALSE(FineResolution()->isChecked());
        EXPECT_EQ(Text("ST_Fr"), c.classic);
        form_.reset();
    }
}

TEST_F(FineReadoutTest, AStatusThatIsNotOkIsShownInWordsAndEmptiesTheBar) {
    sim_->SetInputSignal(0, sim::Signal::Silence());
    OpenWith("tq", true);
    EXPECT_TRUE(FineResolution()->isChecked()) << "--fine starts in fine mode";
    EXPECT_EQ(ReadoutAfterASecond("…"), "no signal");
    EXPECT_EQ(Find<QProgressBar>("Gauge_Fr")->value(), 0);
    EXPECT_LE(QFontMetrics(Find<QLabel>("ST_Fr")->font()).horizontalAdvance("no signal"),
              Find<QLabel>("ST_Fr")->contentsRect().width())
        << "the words fit";
}

TEST_F(FineReadoutTest, TheDecimalsBoxLeavesTheFineReadingAlone) {
    OpenWith("tq", true);
    const QString fine = ReadoutAfterASecond("…");
    Find<QCheckBox>("CheckBox_Zap")->click();
    EXPECT_EQ(Text("ST_Fr"), fine);
}

}  // namespace
}  // namespace kolebnik::ui
