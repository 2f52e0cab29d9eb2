#pragma once
// The test panel's mixer console: DestSel and SourceSel choose one line of the component's
// mixer (by their item indexes), the two bars, Link and Mute show it, and a user's move of a bar
// or a tick writes it.

#include <QComboBox>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/AudioHolder.h"
#include "ui/MainLayout.h"
#include "ui/WindowLog.h"
#include "ui/WindowParts.h"

namespace kolebnik::ui {

class TMixerConsole : public QObject, public MixerReload {
    Q_OBJECT
  public:
    // Opens the mixer anew after a loss and shows the chosen line; returns why it did not
    // open, empty when it did. Whoever tries a lost mixer again keeps that count (the window's
    // input watch); a move the mixer refused goes through it too.
    using TReopen = std::function<std::string(audio::TAudio& Audio)>;

    // UI thread, as all of this.
    TMixerConsole(const TMixerControls& Controls, TAudioHolder& Audio, TWindowLog& Log,
                  TReopen Reopen);

    // The mixer's destinations, the first chosen, and its lines.
    void Fill(audio::TAudio& Audio);
    // The boxes filled again, the chosen line still chosen where the device still has it. A
    // mixer that did not open leaves the boxes as they were, their lines chosen for its return.
    bool Reload(audio::TAudio& Audio) override;
    // The chosen line in the bars, Link and Mute; on every activation of the window.
    void ShowChosenLine();
    // The component's OnMixerChange: a control of the line (Destination, Source) changed.
    void MixerChanged(std::uint16_t Destination, std::uint16_t Source);

  private:
    // What a user's move writes to the chosen line; a reopened mixer shows the device's values
    // before the move is written again.
    struct TLineValues {
        std::uint16_t Left = 0;
        std::uint16_t Right = 0;
        bool Mute = false;
    };

    void ConnectTypedText();
    void DeselectTypedText(QComboBox* box);
    void FillSourceSel(audio::TAudio& Audio);
    std::uint16_t ChosenDestination() const;
    std::uint16_t ChosenSource() const;
    void NewVol(bool LeftMoved);
    bool WriteChosenLine(audio::TAudio& Audio, const TLineValues& Values);
    void DestSelChange();

    TMixerControls FControls;
    TAudioHolder& FAudio;
    TWindowLog& FLog;
    TReopen FReopen;
};

}  // namespace kolebnik::ui
