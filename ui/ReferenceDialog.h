#pragma once
// "Reference on the right channel…": a tone from a better clock than the card's on the right
// input, its frequency and whether fine readings are taken through it.

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>

#include "settings/ReferenceChoice.h"

namespace kolebnik::ui {

class TReferenceDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TReferenceDialog(QWidget* parent);

    // The choice in force, which the dialog offers when it is shown. UI thread, as all of this.
    void Offer(const settings::TReferenceChoice& Choice);
    // What the reference gives now, in words.
    void ShowState(const QString& State);

  signals:
    // OK was clicked.
    void Chosen(const settings::TReferenceChoice& Choice);

  private:
    QCheckBox* FOn;
    QDoubleSpinBox* FFrequency;
    QLabel* FState;
    QWidget* FContent;
};

}  // namespace kolebnik::ui
