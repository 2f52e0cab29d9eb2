/*
 * Builds the main window's controls at fixed pixel positions and gives them their starting values,
 * tooltips and colours. Small helpers make one kind of control each, and SetupControls calls them
 * from the outside in, because a parent must exist before its children. The pointers are kept in
 * the groups of TMainControls, while Qt's parent links own the widgets. Tooltips and system
 * colours come last, as they need the finished controls. TestPanel then names the widgets that
 * make up the test panel, so that they can be handled together.
 */
#include "ui/MainLayout.h"

#include "ui/Colours.h"
#include "ui/Fonts.h"

namespace kolebnik::ui {
namespace {

// Makes a control owned by its parent, which deletes it. The geometry is relative to that parent,
// not to the window: GroupBox1 stands at (8, 320), so StartRec at (40, 8) inside it appears at
// (48, 328) of the form. The object name is what findChild looks for later.
template <typename Control>
Control* Place(QWidget* parent, const char* name, QRect geometry) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// For any control with setText. The caption doesn't change the size: a text wider than the
// geometry is cut off, as with CheckBox_Zap, which is only 15 pixels wide.
template <typename Button>
Button* PlaceButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* button = Place<Button>(parent, name, geometry);
    button->setText(caption);
    return button;
}

// A label that sizes itself to its caption, as the layout's labels do; the stored size is the
// one of the first caption.
QLabel* PlaceLabel(QWidget* parent, const char* name, const char* caption, QPoint at) {
    // The 1 by 1 size is only a placeholder, replaced by adjustSize once the caption is set. Later
    // captions don't resize the label by themselves.
    auto* label = Place<QLabel>(parent, name, QRect(at, QSize(1, 1)));
    label->setText(caption);
    label->adjustSize();
    return label;
}

// Shape and shadow go into Qt as one combined style value; bevel chooses whether the panel looks
// raised or sunken.
QFrame* PlacePanel(QWidget* parent, const char* name, QRect geometry, QFrame::Shadow bevel) {
    auto* panel = Place<QFrame>(parent, name, geometry);
    panel->setFrameStyle(QFrame::Panel | bevel);
    panel->setLineWidth(1);
    return panel;
}

QProgressBar* PlaceGauge(QWidget* parent, const char* name, QRect geometry, int maximum,
                         int position) {
    auto* gauge = Place<QProgressBar>(parent, name, geometry);
    // The range comes before the value because QProgressBar ignores a value outside its range, and
    // its default range ends at 100.
    gauge->setRange(0, maximum);
    gauge->setValue(position);
    gauge->setTextVisible(false);
    return gauge;
}

QScrollBar* PlaceVerticalBar(QWidget* parent, const char* name, QRect geometry, int position) {
    auto* bar = Place<QScrollBar>(parent, name, geometry);
    bar->setOrientation(Qt::Vertical);
    // The range must be set first: a new QScrollBar ends at 99, so the starting value 100 of
    // TrigLvl would be cut to 99. On a vertical bar 0 is the top and 100 the bottom.
    bar->setRange(0, 100);
    bar->setValue(position);
    return bar;
}

QPlainTextEdit* PlaceMemo(QWidget* parent, const char* name, QRect geometry, const QFont& font) {
    auto* memo = Place<QPlainTextEdit>(parent, name, geometry);
    memo->setFont(font);
    // With the scroll bar shown at all times, the width left for text stays the same as lines are
    // added.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

QSpinBox* PlaceSpinEdit(QWidget* parent, const char* name, QRect geometry, int value) {
    auto* spin = Place<QSpinBox>(parent, name, geometry);
    // As with the scroll bars, the range goes first: a new QSpinBox stops at 99, and the 100 given
    // to SpinEdit2 would be lost.
    spin->setRange(1, 100);
    spin->setValue(value);
    return spin;
}

QComboBox* PlaceComboBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = Place<QComboBox>(parent, name, geometry);
    box->setEditable(true);
    // The field can be typed in, but pressing Enter there doesn't add the text to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QCheckBox* PlaceCheckBox(QWidget* parent, const char* name, const char* caption, QRect geometry,
                         bool checked) {
    auto* box = PlaceButton<QCheckBox>(parent, name, caption, geometry);
    // The box has just been made and nothing is connected to it yet, so setting the starting state
    // runs no handler.
    box->setChecked(checked);
    return box;
}

// What each control of the test panel does, for its tooltip.
struct THint {
    // The control's object name, spelled exactly as it is given to the control in SetupControls,
    // upper and lower case included.
    const char* Name;
    const char* Text;
};
constexpr THint kTestPanelHints[] = {
    {"StartRec", "Start recording and measuring the input"},
    {"StopRec", "Stop recording (while a lost device is tried again: do not resume)"},
    {"PauseRec", "Pause recording while it is down; release it to go on"},
    {"RecFile", "Record the input into a WAV file, until Stop Record"},
    {"StartPlay", "Play the recorded sound (the last five minutes of both channels)"},
    {"StopPlay", "Stop playing"},
    {"cbLoop", "Play once more after the end"},
    {"PlayFile", "Play a WAV file"},
    {"SaveToFile", "Save the recorded sound (the last five minutes) as a WAV file"},
    {"Query", "Describe the output device and the mixer in the log"},
    {"Button1", "Play a WAV file and record at the same time"},
    {"SpeedButton1", "While it is down, record and play the input straight back"},
    {"Status", "What the sound device does: Idle, Recording (blinks with each block) or Playing"},
    {"Gauge1", "The peak level of the recording line"},
    {"DestSel", "The mixer's destination"},
    {"SourceSel", "The destination's line the volume bars, Link and Mute act on"},
    {"Label1", "The volume of the chosen line"},
    {"Label2", "The trigger level: recording delivers sound once a sample reaches it"},
    {"Label3", "The trigger level: recording delivers sound once a sample reaches it"},
    {"TrigLvl",
     "The trigger level: recording delivers sound once a sample reaches it "
     "(at the bottom: at once)"},
    {"LeftScroll", "The left volume of the chosen line"},
    {"RightScroll", "The right volume of the chosen line"},
    {"cbLink", "Move the left and right volume together"},
    {"cbMute", "Mute the chosen line"},
    {"Memo1", "The log"},
    {"Label4", "The scope's trigger: its sample index, then the samples there and after it"},
    {"Label5", "The scope's step: samples per point of its trace"},
    {"Chart1", "The samples of the left channel the scope was drawn from"},
    {"Button2", "Quit"},
    {"SpinEdit1", "Not used"},
    {"SpinEdit2", "Not used"},
    {"Memo2", "Not used"},
};

}  // namespace

// Call once for a form, before using any other method here, as this sets the pointers they read.
// The form's font comes first because children inherit it and the labels measure their captions
// with it; set afterwards, it would leave them with sizes taken from another font.
void TMainControls::SetupControls(QWidget* form) {
    // The window's face is clBtnFace, which is what a window shows of the desktop's palette.
    form->setFont(SansFont(13));

    Panel.Panel1 = PlacePanel(form, "Panel1", QRect(0, 0, 321, 65), QFrame::Raised);

    Panel.ST_Fr = Place<QLabel>(Panel.Panel1, "ST_Fr", QRect(5, 4, 156, 40));
    Panel.ST_Fr->setText("22000");
    Panel.ST_Fr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panel.ST_Fr->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The frame takes one pixel on each side, leaving 154 of the 156 pixels. The eight characters
    // need 153.6, so a thicker frame would cut into the digits.
    Panel.ST_Fr->setLineWidth(1);
    // Eight characters of 19.2 pixels ("21000.12") fill the readout: no indent beside the frame.
    Panel.ST_Fr->setIndent(0);
    Panel.ST_Fr->setFont(MonoFont(32, true));
    // Qt reads a plain string literal as UTF-8, so this source must stay saved in that encoding
    // for the Russian tooltips to show correctly.
    Panel.ST_Fr->setToolTip("частота");

    Panel.Gauge_Fr = PlaceGauge(Panel.Panel1, "Gauge_Fr", QRect(32, 49, 121, 9), 100, 20);
    SetGaugeColours(Panel.Gauge_Fr, clWhite, clBlue);
    Panel.Gauge_Fr->setToolTip("частота");

    Panel.Shape_1Sek = PlacePanel(Panel.Panel1, "Shape_1Sek", QRect(8, 49, 17, 9), QFrame::Sunken);
    Panel.Shape_1Sek->setToolTip("период измерения");

    Panel.Panel2 = PlacePanel(Panel.Panel1, "Panel2", QRect(167, 1, 18, 56), QFrame::Raised);
    Panel.CheckBox_Zap =
        PlaceCheckBox(Panel.Panel2, "CheckBox_Zap", "CheckBox_Zap", QRect(2, 2, 15, 17), false);
    // Adds the partly checked state, so a user's clicks go through three states. Code that needs
    // to tell them apart has to read checkState().
    Panel.CheckBox_Zap->setTristate(true);
    Panel.CheckBox_Zap->setToolTip("знаков после запятой");
    Panel.SpeedButton2 =
        PlaceButton<QToolButton>(Panel.Panel2, "SpeedButton2", "А", QRect(3, 40, 13, 14));
    Panel.SpeedButton2->setAutoRaise(true);
    Panel.SpeedButton2->setFont(SansFont(11));
    Panel.SpeedButton2->setToolTip("About");

    // Charts are made directly rather than through Place, which can pass only the parent to a
    // constructor.
    Panel.Chart2 = new TFastLineChart(Panel.Panel1, "Chart2",
                                      TChartLook{QString(), clTeal, false, QMargins(0, 5, 5, 0)});
    Panel.Chart2->setGeometry(192, 3, 120, 60);
    Panel.Chart2->setToolTip("осцилограф");

    Commands.Label4 = PlaceLabel(form, "Label4", "Label4", QPoint(64, 96));
    Commands.Label5 = PlaceLabel(form, "Label5", "Label5", QPoint(56, 232));
    Commands.Chart1 =
        new TFastLineChart(form, "Chart1", TChartLook{"TChart", clRed, true, QMargins(4, 4, 8, 4)});
    Commands.Chart1->setGeometry(192, 80, 312, 138);

    GroupBox1 = Place<TGroupBox>(form, "GroupBox1", QRect(8, 320, 481, 361));
    GroupBox1->SetCaption("GroupBox1");
    // From here on the parent is the group box, so these coordinates count from its corner and the
    // controls move, hide and show with it.
    QWidget* box = GroupBox1;
    Commands.StartRec =
        PlaceButton<QPushButton>(box, "StartRec", "Start Record", QRect(40, 8, 89, 33));
    Commands.StopRec =
        PlaceButton<QPushButton>(box, "StopRec", "Stop Record", QRect(136, 8, 89, 33));
    // Nothing is being recorded when the window is made, so Stop and Pause start out disabled, as
    // StopPlay does below.
    Commands.StopRec->setEnabled(false);
    Commands.PauseRec =
        PlaceButton<QToolButton>(box, "PauseRec", "Pause Rec", QRect(232, 8, 89, 33));
    Commands.PauseRec->setEnabled(false);
    Label1 = PlaceLabel(box, "Label1", "Volume", QPoint(424, 8));
    Commands.StartPlay =
        PlaceButton<QPushButton>(box, "StartPlay", "Start Play", QRect(40, 48, 89, 33));
    Commands.StopPlay =
        PlaceButton<QPushButton>(box, "StopPlay", "Stop Play", QRect(136, 48, 89, 33));
    Commands.StopPlay->setEnabled(false);
    Commands.cbLoop = PlaceCheckBox(box, "cbLoop", "Loop once", QRect(232, 56, 89, 17), false);
    Commands.PlayFile =
        PlaceButton<QPushButton>(box, "PlayFile", "Play File", QRect(328, 48, 89, 33));
    Commands.RecFile =
        PlaceButton<QPushButton>(box, "RecFile", "Record File", QRect(328, 8, 89, 33));
    Commands.SaveToFile =
        PlaceButton<QPushButton>(box, "SaveToFile", "Save To File", QRect(40, 88, 89, 33));
    Commands.Query = PlaceButton<QPushButton>(box, "Query", "Query", QRect(136, 88, 89, 33));
    Commands.Button1 = PlaceButton<QPushButton>(box, "Button1", "P R", QRect(232, 80, 33, 25));
    Commands.SpeedButton1 =
        PlaceButton<QToolButton>(box, "SpeedButton1", "R P", QRect(232, 104, 33, 25));
    Commands.Status = Place<QLabel>(box, "Status", QRect(40, 126, 89, 16));
    Commands.Status->setText("Idle");
    // ApplySystemColours reads this colour back at the end of the setup to choose the plate behind
    // the text, so it has to be set before that.
    SetTextColour(Commands.Status, clBlack);
    Commands.Gauge1 = PlaceGauge(box, "Gauge1", QRect(136, 128, 129, 17), 32768, 0);
    Mixer.DestSel = PlaceComboBox(box, "DestSel", QRect(272, 88, 145, 24));
    Mixer.SourceSel = PlaceComboBox(box, "SourceSel", QRect(272, 120, 145, 24));
    Label2 = PlaceLabel(box, "Label2", "Trig", QPoint(8, 8));
    Label3 = PlaceLabel(box, "Label3", "Lvl", QPoint(8, 24));
    // Starts at 100, the bottom of the bar, where recording delivers sound at once instead of
    // waiting for a sample to reach a level.
    Commands.TrigLvl = PlaceVerticalBar(box, "TrigLvl", QRect(8, 48, 16, 233), 100);
    Mixer.LeftScroll = PlaceVerticalBar(box, "LeftScroll", QRect(424, 24, 16, 217), 0);
    Mixer.RightScroll = PlaceVerticalBar(box, "RightScroll", QRect(448, 24, 16, 217), 0);
    // The volume bars have no page: their thumb takes its least size and a click in the trough
    // moves one step, as a scroll bar without a page moves by its default large change. (Qt's
    // page step is both the thumb's share and the trough click's step; 0 would make the trough
    // click do nothing.)
    for (QScrollBar* volume : {Mixer.LeftScroll, Mixer.RightScroll}) {
        volume->setPageStep(1);
    }
    Mixer.cbLink = PlaceCheckBox(box, "cbLink", "Link", QRect(422, 248, 49, 17), true);
    Mixer.cbMute = PlaceCheckBox(box, "cbMute", "Mute", QRect(422, 264, 97, 17), false);
    Memo1 = PlaceMemo(box, "Memo1", QRect(40, 184, 377, 129), SansFont(11));

    Commands.Button2 =
        PlaceButton<QPushButton>(form, "Button2", "Button2", QRect(912, 16, 179, 121));
    SpinEdit1 = PlaceSpinEdit(form, "SpinEdit1", QRect(48, 160, 121, 26), 10);
    SpinEdit2 = PlaceSpinEdit(form, "SpinEdit2", QRect(48, 200, 121, 26), 100);
    Memo2 = PlaceMemo(form, "Memo2", QRect(608, 8, 289, 593), MonoFont(13));
    Memo2->setPlainText("Memo2");

    // Only made and set to 100 ms here; it doesn't tick until something calls start().
    Panel.Timer1 = new QTimer(form);
    Panel.Timer1->setObjectName("Timer1");
    Panel.Timer1->setInterval(100);

    Group1 = new TSpeedButtonGroup(form);
    Group1->Add(Commands.PauseRec);
    Group1->Add(Commands.SpeedButton1);
    for (const THint& hint : kTestPanelHints) {
        // findChild searches nested children too, so one loop reaches the controls in GroupBox1 as
        // well as those on the form. The result is used without a null test: each name in the
        // table must belong to a control made above, and renaming or removing one means changing
        // its hint too.
        form->findChild<QWidget*>(hint.Name)->setToolTip(hint.Text);
    }
    ApplySystemColours();
}

// The readout is a white box on a light desktop: the palette's Base, which every theme pairs
// with readable text (its Light role, clBtnHighlight's own, has no text colour to go with it).
// Status blinks in fixed colours, so it stands on a plate of its own.
void TMainControls::ApplySystemColours() {
    // Colours taken from the palette are looked up on each call, not stored. Gauge_Fr is left out
    // because its white and blue are fixed.
    SetFaceColour(Panel.ST_Fr, SystemPalette(Panel.ST_Fr).color(QPalette::Base));
    SetFaceColour(Panel.Shape_1Sek, clBtnFace);
    SetGaugeColours(Commands.Gauge1, clYellow, SystemColour(Commands.Gauge1, clBtnFace));
    // Passes Status the text colour it already has, so the plate is set again without changing the
    // state it shows.
    SetStatusColour(Commands.Status, TextColour(Commands.Status));
}

// Sets the text colour and the plate behind it together; changing only the text could leave it on
// the plate of the previous colour. Yellow and green go on black, any other colour on the light
// plate. The starting black of Status, for example, fails both comparisons and gets the light
// plate.
void SetStatusColour(QLabel* Status, const QColor& Colour) {
    SetTextColour(Status, Colour);
    if (Colour == clYellow || Colour == clGreen) {
        SetFaceColour(Status, clBlack);
    } else {
        UseLightPlate(Status);
    }
}

// Lists only direct children of the form, since what lies inside GroupBox1 follows it. Panel1,
// with the frequency readout, is the one placed widget left out. A test control put straight on
// the form has to be added here to be treated with the rest.
std::vector<QWidget*> TMainControls::TestPanel() const {
    return {Commands.Label4,  Commands.Label5, Commands.Chart1, GroupBox1,
            Commands.Button2, SpinEdit1,       SpinEdit2,       Memo2};
}

}  // namespace kolebnik::ui
