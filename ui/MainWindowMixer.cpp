// The main window's mixer console: the destination and source boxes choose one line of the
// component's mixer, the two bars, Link and Mute show it, and a user's move of a bar or a tick
// writes it.
//
// Showing the line never writes it: FormActivate sets the controls with their change signals
// blocked. Were it to raise them, every read would write the line back quantised to the bars'
// steps, and with Link ticked a balance set by another mixer would be evened out as soon as it
// was shown. Combo boxes raise their handlers only for the user (`activated`, or text typed in).

#include <QLineEdit>
#include <QSignalBlocker>

#include "ui/HandlerGuard.h"
#include "ui/MainWindow.h"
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

}  // namespace

// Text typed into a box chooses no item, whatever the box showed before.
void TMainWindow::ConnectTypedText() {
    const auto typed = [this](QComboBox* box, void (TMainWindow::*handler)()) {
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, box, handler] {
            Guarded([&] {
                DeselectTypedText(box);
                (this->*handler)();
            });
        });
    };
    typed(DestSel, &TMainWindow::DestSelChange);
    typed(SourceSel, &TMainWindow::SourceSelChange);
}

void TMainWindow::DeselectTypedText(QComboBox* box) {
    QLineEdit* edit = box->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(-1);
    box->setEditText(text);
    edit->setCursorPosition(cursor);
}

std::uint16_t TMainWindow::ChosenDestination() const {
    return LineNumber(DestSel->currentIndex());
}

std::uint16_t TMainWindow::ChosenSource() const {
    return LineNumber(SourceSel->currentIndex());
}

// What the mixer does not deliver leaves its control as it is: the bars stay where they are,
// and so does the Mute tick unless the line has no mute control (flags not delivered count as
// none), which shows as not muted and disabled: a line that cannot be muted never shows as
// muted.
void TMainWindow::FormActivate() {
    WithAudio([this](audio::TAudio& audio) {
        std::uint16_t left = VolumeValue(LeftScroll->value());
        std::uint16_t right = VolumeValue(RightScroll->value());
        bool muted = cbMute->isChecked();
        std::uint8_t flags = kNoMuteControl;
        audio.Mixer().GetLineVolume(ChosenDestination(), ChosenSource(), left, right, muted, flags);
        const QSignalBlocker muteSilent(cbMute);
        const QSignalBlocker leftSilent(LeftScroll);
        const QSignalBlocker rightSilent(RightScroll);
        const bool hasMute = (flags & kNoMuteControl) == 0;
        cbMute->setEnabled(hasMute);
        cbMute->setChecked(hasMute && muted);
        RightScroll->setVisible((flags & kOneChannel) == 0);
        LeftScroll->setValue(VolumePosition(left));
        RightScroll->setValue(VolumePosition(right));
    });
}

// A one-channel line takes the left value only; the write is the same either way. With Link
// ticked the other bar is brought to the moved one at once, not only when the mixer announces
// the write (a mixer need not).
void TMainWindow::NewVol(bool LeftMoved) {
    WithAudio([this, LeftMoved](audio::TAudio& audio) {
        std::uint16_t left = VolumeValue(LeftScroll->value());
        std::uint16_t right = VolumeValue(RightScroll->value());
        if (cbLink->isChecked()) {
            QScrollBar* moved = LeftMoved ? LeftScroll : RightScroll;
            QScrollBar* other = LeftMoved ? RightScroll : LeftScroll;
            const QSignalBlocker silent(other);
            other->setValue(moved->value());
            left = right = VolumeValue(moved->value());
        }
        const TLineValues values{left, right, cbMute->isChecked()};
        if (WriteChosenLine(audio, values)) {
            return;
        }
        Log(audio.ErrorMsg());
        // A device that does not answer (a stopped sound server) would not answer a reopen
        // either; the open mixer takes moves again as soon as it answers.
        if (!audio.Mixer().MixerOpen() ||
            audio.Mixer().LastWriteError() == mm::MMSYSERR_NOTRESPONDING) {
            return;
        }
        // A mixer whose device went away (its sound server restarted) refuses every write,
        // while nothing else may have told of the loss: opened anew, it takes the move.
        if (const std::string problem = ReopenMixer(audio); !problem.empty()) {
            Log("The mixer did not open again: " + problem);
        } else if (WriteChosenLine(audio, values)) {
            Log(QString("Mixer reopened"));
            FormActivate();
        } else {
            Log(audio.ErrorMsg());
        }
    });
}

bool TMainWindow::WriteChosenLine(audio::TAudio& audio, const TLineValues& Values) {
    return audio.Mixer().SetLineVolume(ChosenDestination(), ChosenSource(), Values.Left,
                                       Values.Right, Values.Mute);
}

void TMainWindow::LeftScrollChange() {
    NewVol(true);
}

void TMainWindow::RightScrollChange() {
    NewVol(false);
}

// Ticked, both channels take the right bar's value; cleared, each its own bar's.
void TMainWindow::cbLinkClick() {
    NewVol(false);
}

void TMainWindow::cbMuteClick() {
    NewVol(true);
}

void TMainWindow::SourceSelChange() {
    FormActivate();
}

void TMainWindow::DestSelChange() {
    WithAudio([this](audio::TAudio& audio) { FillSourceSel(audio); });
    FormActivate();
}

// The mixer raises this twice per change: first with the low halves of its handle and of the
// control's ID, then with the line's numbers. An item index of -1 matches neither.
void TMainWindow::Audio1MixerChange(std::uint16_t Destination, std::uint16_t Source) {
    if (DestSel->currentIndex() == Destination && SourceSel->currentIndex() == Source) {
        FormActivate();
    }
}

}  // namespace kolebnik::ui
