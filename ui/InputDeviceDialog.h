#pragma once
// "Input device…": the devices to record from, as --list-devices lists them (ALSA's names
// with their descriptions, the built-in test tone last), the one in use marked. Choosing one
// switches the window's recording to it at once.

#include <QDialog>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/InputChoice.h"

namespace kolebnik::ui {

// What the program offers the window: the devices there are, and switching the sound driver
// to one of them.
struct TInputSwitch {
    // The devices to record from; any thread.
    std::function<std::vector<settings::TInputDevice>()> List;
    // Puts the driver for Name (as -D takes it) in place; UI thread, while no device is open.
    // Returns the name the device's clock calibrations are saved under, or nullopt with Error
    // (the driver in place stays).
    std::function<std::optional<std::string>(const std::string& Name, std::string& Error)> Install;
};

// The input the window records from.
struct TInputChoice {
    std::string Name = "default";             // as -D takes it
    std::string CalibrationName = "default";  // what its clock calibrations are saved under
    TInputSwitch Switch;                      // not assigned: the window offers no other
};

class TInputDeviceDialog : public QDialog {
    Q_OBJECT
  public:
    TInputDeviceDialog(QWidget* Parent, std::function<std::vector<settings::TInputDevice>()> List);

    // Lists the devices afresh, Current marked and chosen; UI thread.
    void ShowFor(const std::string& Current);

  signals:
    // The user chose a device: its name as -D takes it.
    void Chosen(const QString& Name);

  private:
    void ChoiceChanged();
    void Accept();
    bool ToneChosen() const;

    std::function<std::vector<settings::TInputDevice>()> FList;
    QListWidget* FDevices;
    QDoubleSpinBox* FToneHz;
    QPushButton* FUse;
};

}  // namespace kolebnik::ui
