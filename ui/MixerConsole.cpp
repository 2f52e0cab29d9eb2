// Showing the line never writes it: ShowChosenLine sets the controls with their change signals
// blocked. Were it to raise them, every read would write the line back quantised to the bars'
// steps, and with Link ticked a balance set by another mixer would be evened out as soon as it
// was shown. Combo boxes raise their handlers only for the user (`activated`, or text typed in).

#include "ui/MixerConsole.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <vector>

#include "ui/HandlerGuard.h"
#include "ui/VolumeScale.h"

namespace kolebnik::ui {
namespace {

// Bits of the flags that GetLineVolume delivers.
constexpr std::uint8_t kNoMuteControl = 128;
constexpr std::uint8_t kOneChannel = 64;

// A combo box's item index as a mixer line number: no item (-1) becomes 65535.
std::uint16_t LineNumber(int itemIndex) {
    return static_cast<std::uint16_t>(itemIndex);
}

void FillComboBox(QComboBox* box, const std::vector<std::string>& names) {
    box->clear();
    for (const std::string& name : names) {
        box->addItem(QString::fromStdString(name));
    }
    box->setCurrentIndex(0);
}

}  // namespace

TMixerConsole::TMixerConsole(const TMixerControls& Controls, TAudioHolder& Audio, TWindowLog& Log,
                             TReopen Reopen)
    : FControls(Controls), FAudio(Audio), FLog(Log), FReopen(std::move(Reopen)) {
    const auto on = [this](auto* control, auto signal, auto handler) {
        connect(control, signal, this, [this, handler] { Guarded([&] { handler(); }); });
    };
    // Like the toolkit the layout was made for, Qt raises these only when the value changes.
    on(FControls.LeftScroll, &QScrollBar::valueChanged, [this] { NewVol(true); });
    on(FControls.RightScroll, &QScrollBar::valueChanged, [this] { NewVol(false); });
    // Ticked, both channels take the right bar's value; cleared, each its own bar's.
    on(FControls.cbLink, &QCheckBox::toggled, [this] { NewVol(false); });
    on(FControls.cbMute, &QCheckBox::toggled, [this] { NewVol(true); });
    // Setting a combo box's items or index from code raises nothing: only the user's choice.
    on(FControls.DestSel, &QComboBox::activated, [this] { DestSelChange(); });
    on(FControls.SourceSel, &QComboBox::activated, [this] { ShowChosenLine(); });
    ConnectTypedText();
}

void TMixerConsole::Fill(audio::TAudio& Audio) {
    // Both name lists are one shared list of the mixer: copied before the next call.
    const std::vector<std::string> destinations = Audio.Mixer().DestinationNames();
    FillComboBox(FControls.DestSel, destinations);
    FillSourceSel(Audio);
}

// The chosen destination's lines, its own line chosen (none when it has no lines).
void TMixerConsole::FillSourceSel(audio::TAudio& Audio) {
    const std::vector<std::string> sources = Audio.Mixer().SourceNames(ChosenDestination());
    FillComboBox(FControls.SourceSel, sources);
}

bool TMixerConsole::Reload(audio::TAudio& Audio) {
    if (!Audio.Mixer().LoadMixer(Audio.MixerDeviceID())) {
        return false;
    }
    QComboBox* destinations = FControls.DestSel;
    QComboBox* sources = FControls.SourceSel;
    const int destination = destinations->currentIndex();
    const int source = sources->currentIndex();
    Fill(Audio);
    if (destination < destinations->count()) {
        destinations->setCurrentIndex(destination);
        FillSourceSel(Audio);
    }
    if (source < sources->count()) {
        sources->setCurrentIndex(source);
    }
    ShowChosenLine();
    return true;
}

// Text typed into a box chooses no item, whatever the box showed before.
void TMixerConsole::ConnectTypedText() {
    const auto typed = [this](QComboBox* box, void (TMixerConsole::*handler)()) {
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, box, handler] {
            Guarded([&] {
                DeselectTypedText(box);
                (this->*handler)();
            });
        });
    };
    typed(FControls.DestSel, &TMixerConsole::DestSelChange);
    typed(FControls.SourceSel, &TMixerConsole::ShowChosenLine);
}

void TMixerConsole::DeselectTypedText(QComboBox* box) {
    QLineEdit* edit = box->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(-1);
    box->setEditText(text);
    edit->setCursorPosition(cursor);
}

std::uint16_t TMixerConsole::ChosenDestination() const {
    return LineNumber(FControls.DestSel->currentIndex());
}

std::uint16_t TMixerConsole::ChosenSource() const {
    return LineNumber(FControls.SourceSel->currentIndex());
}

// What the mixer does not deliver leaves its control as it is: the bars stay where they are,
// and so does the Mute tick unless the line has no mute control (flags not delivered count as
// none), which shows as not muted and disabled: a line that cannot be muted never shows as
// muted.
void TMixerConsole::ShowChosenLine() {
    FAudio.With([this](audio::TAudio& audio) {
        const TMixerControls& c = FControls;
        std::uint16_t left = VolumeValue(c.LeftScroll->value());
        std::uint16_t right = VolumeValue(c.RightScroll->value());
        bool muted = c.cbMute->isChecked();
        std::uint8_t flags = kNoMuteControl;
        audio.Mixer().GetLineVolume(ChosenDestination(), ChosenSource(), left, right, muted, flags);
        const QSignalBlocker muteSilent(c.cbMute);
        const QSignalBlocker leftSilent(c.LeftScroll);
        const QSignalBlocker rightSilent(c.RightScroll);
        const bool hasMute = (flags & kNoMuteControl) == 0;
        c.cbMute->setEnabled(hasMute);
        c.cbMute->setChecked(hasMute && muted);
        c.RightScroll->setVisible((flags & kOneChannel) == 0);
        c.LeftScroll->setValue(VolumePosition(left));
        c.RightScroll->setValue(VolumePosition(right));
    });
}

// A one-channel line takes the left value only; the write is the same either way. With Link
// ticked the other bar is brought to the moved one at once, not only when the mixer announces
// the write (a mixer need not).
void TMixerConsole::NewVol(bool LeftMoved) {
    FAudio.With([this, LeftMoved](audio::TAudio& audio) {
        const TMixerControls& c = FControls;
        std::uint16_t left = VolumeValue(c.LeftScroll->value());
        std::uint16_t right = VolumeValue(c.RightScroll->value());
        if (c.cbLink->isChecked()) {
            QScrollBar* moved = LeftMoved ? c.LeftScroll : c.RightScroll;
            QScrollBar* other = LeftMoved ? c.RightScroll : c.LeftScroll;
            const QSignalBlocker silent(other);
            other->setValue(moved->value());
            left = right = VolumeValue(moved->value());
        }
        const TLineValues values{left, right, c.cbMute->isChecked()};
        if (WriteChosenLine(audio, values)) {
            return;
        }
        FLog.Add(audio.ErrorMsg());
        // A device that does not answer (a stopped sound server) would not answer a reopen
        // either; the open mixer takes moves again as soon as it answers.
        if (!audio.Mixer().MixerOpen() ||
            audio.Mixer().LastWriteError() == mm::MMSYSERR_NOTRESPONDING) {
            return;
        }
        // A mixer whose device went away (its sound server restarted) refuses every write,
        // while nothing else may have told of the loss: opened anew, it takes the move.
        if (const std::string problem = FReopen(audio); !problem.empty()) {
            FLog.Add("The mixer did not open again: " + problem);
        } else if (WriteChosenLine(audio, values)) {
            FLog.Add(QString("Mixer reopened"));
            ShowChosenLine();
        } else {
            FLog.Add(audio.ErrorMsg());
        }
    });
}

bool TMixerConsole::WriteChosenLine(audio::TAudio& Audio, const TLineValues& Values) {
    return Audio.Mixer().SetLineVolume(ChosenDestination(), ChosenSource(), Values.Left,
                                       Values.Right, Values.Mute);
}

void TMixerConsole::DestSelChange() {
    FAudio.With([this](audio::TAudio& audio) { FillSourceSel(audio); });
    ShowChosenLine();
}

// The mixer raises this twice per change: first with the low halves of its handle and of the
// control's ID, then with the line's numbers. An item index of -1 matches neither.
void TMixerConsole::MixerChanged(std::uint16_t Destination, std::uint16_t Source) {
    if (FControls.DestSel->currentIndex() == Destination &&
        FControls.SourceSel->currentIndex() == Source) {
        ShowChosenLine();
    }
}

}  // namespace kolebnik::ui
