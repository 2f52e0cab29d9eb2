/*
 * Lets the user pick a recording device from a list, or a test tone with a frequency of its own.
 * Each ShowFor asks the supplied function for the devices again and rebuilds the list around the
 * one in use. A move in the list leads to ChoiceChanged, which sets what is enabled; the button or
 * an activated row leads to Accept, which closes the dialog and emits the chosen name.
 */
#include "ui/InputDeviceDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "measure/ResultWriter.h"
#include "ui/ScreenFit.h"

namespace kolebnik::ui {
namespace {

const std::string kTonePrefix = "tone:";
// A row's text also carries the in-use mark and the description, so the bare name is kept beside
// it under this role.
constexpr int kNameRole = Qt::UserRole;
constexpr QSize kRoomy{560, 420};

// Empty lines of the description are dropped and the others indented below the name, so a two-line
// description makes a row of three lines.
QString ItemText(const settings::TInputDevice& Device, bool InUse) {
    QString text = QString::fromStdString(Device.Name) + (InUse ? "   (in use)" : "");
    for (const QString& line : QString::fromStdString(Device.Description).split('\n')) {
        if (!line.isEmpty()) {
            text += "\n    " + line;
        }
    }
    return text;
}

bool IsTone(const std::string& Name) {
    return Name.starts_with(kTonePrefix);
}

}  // namespace

TInputDeviceDialog::TInputDeviceDialog(QWidget* Parent,
                                       std::function<std::vector<settings::TInputDevice>()> List)
    : QDialog(Parent),
      FList(std::move(List)),
      FDevices(new QListWidget(this)),
      FToneHz(new QDoubleSpinBox(this)),
      FUse(new QPushButton("Record from it", this)) {
    setObjectName("InputDeviceDialog");
    setWindowTitle("Input device");
    FDevices->setObjectName("InputDeviceList");
    FDevices->setWordWrap(true);
    FToneHz->setObjectName("InputToneFrequency");
    // Set before the value: a spin box starts with a maximum of 99.99 and would cut 1000 down to
    // it.
    FToneHz->setRange(0.1, 23999.9);
    FToneHz->setDecimals(1);
    FToneHz->setValue(1000.0);
    FToneHz->setSuffix(" Hz");
    FUse->setObjectName("InputDeviceUse");
    FUse->setDefault(true);

    auto* hint = new QLabel(
        "The devices ALSA names (as -D takes them), and the built-in test "
        "tone. Measuring starts afresh on the device chosen.",
        this);
    hint->setWordWrap(true);
    auto* tone = new QFormLayout;
    tone->addRow("Test tone frequency", FToneHz);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->addButton(FUse, QDialogButtonBox::AcceptRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(FDevices, 1);
    layout->addLayout(tone);
    layout->addWidget(buttons);

    connect(FDevices, &QListWidget::currentRowChanged, this, &TInputDeviceDialog::ChoiceChanged);
    connect(FDevices, &QListWidget::itemActivated, this, &TInputDeviceDialog::Accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &TInputDeviceDialog::Accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// A device given on the command line that ALSA's list does not name (hw:1) is shown first.
void TInputDeviceDialog::ShowFor(const std::string& Current) {
    std::vector<settings::TInputDevice> devices = FList();
    const auto named = [&Current](const settings::TInputDevice& d) {
        // Two tones match whatever their frequencies: with tone:440 in use, a listed tone:1000 is
        // marked and no extra row is put in.
        return d.Name == Current || (IsTone(d.Name) && IsTone(Current));
    };
    if (std::none_of(devices.begin(), devices.end(), named)) {
        devices.insert(devices.begin(), {Current, "The device given on the command line"});
    }
    FDevices->clear();
    for (const settings::TInputDevice& device : devices) {
        auto* item = new QListWidgetItem(ItemText(device, named(device)), FDevices);
        item->setData(kNameRole, QString::fromStdString(device.Name));
        if (named(device)) {
            FDevices->setCurrentItem(item);
        }
    }
    // For tone:440 the box shows 440. Text that is no number converts to 0, which the box's range
    // raises to 0.1.
    if (IsTone(Current)) {
        FToneHz->setValue(QString::fromStdString(Current.substr(kTonePrefix.size())).toDouble());
    }
    ChoiceChanged();
    // Room for ALSA's long descriptions, as far as the screen has it; the list scrolls.
    if (!isVisible()) {
        FitOnScreen(this, kRoomy);
    }
    show();
    raise();
    activateWindow();
}

bool TInputDeviceDialog::ToneChosen() const {
    const QListWidgetItem* item = FDevices->currentItem();
    return item != nullptr && IsTone(item->data(kNameRole).toString().toStdString());
}

void TInputDeviceDialog::ChoiceChanged() {
    FToneHz->setEnabled(ToneChosen());
    FUse->setEnabled(FDevices->currentItem() != nullptr);
}

void TInputDeviceDialog::Accept() {
    const QListWidgetItem* item = FDevices->currentItem();
    if (item == nullptr) {
        return;
    }
    // A tone's name is built anew from the frequency box, so the frequency in the listed name does
    // not count.
    const QString name =
        ToneChosen() ? QString::fromStdString(kTonePrefix + FullPrecisionText(FToneHz->value()))
                     : item->data(kNameRole).toString();
    // Closes first, so that whatever Chosen sets off finds the dialog already hidden.
    accept();
    emit Chosen(name);
}

}  // namespace kolebnik::ui
