/*
 * Turns the device's state word into the status text and the set of enabled buttons. Show starts
 * from everything disabled and enables what the state allows; the blinks then change only the
 * text's colour, until the next Show makes it black again.
 */
#include "ui/StatusDisplay.h"

#include <initializer_list>

#include "ui/Colours.h"

namespace kolebnik::ui {

void TStatusDisplay::Show(const QString& Value, bool StopAllowed) {
    const TCommandControls& c = FControls;
    c.Status->setText(Value);
    SetColour(clBlack);
    // A Value that matches none of the states below leaves all of these disabled.
    for (QWidget* button :
         std::initializer_list<QWidget*>{c.StartRec, c.StopRec, c.PauseRec, c.StartPlay, c.StopPlay,
                                         c.PlayFile, c.RecFile, c.SaveToFile, c.Query}) {
        button->setEnabled(false);
    }
    if (Value == "Idle") {
        for (QWidget* button : std::initializer_list<QWidget*>{c.StartRec, c.StartPlay, c.PlayFile,
                                                               c.RecFile, c.SaveToFile, c.Query}) {
            button->setEnabled(true);
        }
        c.StopRec->setEnabled(StopAllowed);
    } else if (Value == "Recording") {
        c.StopRec->setEnabled(true);
        c.PauseRec->setEnabled(true);
        c.PauseRec->setChecked(false);
    } else if (Value == "Playing") {
        c.StopPlay->setEnabled(true);
    }
}

void TStatusDisplay::BlinkRecording() {
    // The label's present colour is the only memory of the blink: from black the first call gives
    // yellow, the next green.
    SetColour(TextColour(FControls.Status) == clYellow ? clGreen : clYellow);
}

void TStatusDisplay::BlinkPlaying() {
    SetColour(TextColour(FControls.Status) == clRed ? clBlue : clRed);
}

}  // namespace kolebnik::ui
