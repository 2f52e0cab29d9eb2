#include "ui/ReferenceDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Named.h"
#include "ui/ScreenFit.h"

namespace kolebnik::ui {
namespace {

// Wide enough for the advice in a few lines.
constexpr int kWidth = 440;

}  // namespace

TReferenceDialog::TReferenceDialog(QWidget* parent)
    : QDialog(parent),
      FOn(Named(new QCheckBox("Take the fine readings through the reference", this),
                "ReferenceOn")),
      FFrequency(Named(new QDoubleSpinBox(this), "ReferenceFrequency")),
      FState(Named(new QLabel(this), "ReferenceState")) {
    setObjectName("ReferenceDialog");
    setWindowTitle("Reference on the right channel");
    FFrequency->setRange(10.0, 96000.0);
    FFrequency->setDecimals(6);
    FFrequency->setSuffix(" Hz");
    FState->setWordWrap(true);
    FState->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* advice = new QLabel(
        "The tone under test goes to the left input; a tone from a better clock than the "
        "card's goes to the right one (a GPS-disciplined oscillator, a frequency standard, a "
        "generator locked to 10 MHz; not this computer's own sound output, which runs on the "
        "card's clock). Both well below full scale and at least 20 dB above the noise. Each "
        "fine reading is then free of the card's clock error, its drift included, and no "
        "saved calibration is applied.",
        this);
    advice->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow("Reference frequency", FFrequency);
    form->addRow(FOn);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ReferenceOk");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("ReferenceCancel");
    // The texts wrap; what the screen has no room for scrolls, the buttons stay in view.
    FContent = ScrolledContent(this);
    auto* layout = new QVBoxLayout(FContent);
    layout->addWidget(advice);
    layout->addLayout(form);
    layout->addWidget(FState);
    layout->addStretch();
    this->layout()->addWidget(buttons);
    FitToContent(this, FContent, kWidth);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        accept();
        emit Chosen({FOn->isChecked(), FFrequency->value()});
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TReferenceDialog::Offer(const settings::TReferenceChoice& Choice) {
    FOn->setChecked(Choice.On);
    FFrequency->setValue(Choice.Hz);
}

// The dialog grows with the text, as far as the screen has room; four new texts a second of
// the same length leave it as it is.
void TReferenceDialog::ShowState(const QString& State) {
    FState->setText(State);
    if (FState->heightForWidth(FState->width()) > FState->height()) {
        FitToContent(this, FContent, isVisible() ? FContent->width() : kWidth);
    }
}

}  // namespace kolebnik::ui
