/*
 * Keeps at most one of its buttons down: a button going down raises the others, whose own toggled
 * signals then carry false and go no further.
 */
#include "ui/SpeedButtonGroup.h"

namespace kolebnik::ui {

void TSpeedButtonGroup::Add(QAbstractButton* button) {
    button->setCheckable(true);
    FButtons.push_back(button);
    connect(button, &QAbstractButton::toggled, this, [this, button](bool down) {
        if (down) {
            Pressed(button);
        }
    });
}

void TSpeedButtonGroup::Pressed(QAbstractButton* button) {
    for (QAbstractButton* other : FButtons) {
        if (other != button) {
            other->setChecked(false);
        }
    }
}

}  // namespace kolebnik::ui
