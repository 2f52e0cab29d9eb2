#pragma once
// Toggle buttons of which at most one is down; unlike an exclusive QButtonGroup all of them
// may be up, and a click on the button that is down raises it. Pressing one raises the
// others without running their click handlers (those listen to `clicked`, which only a click
// emits).

#include <QAbstractButton>
#include <QObject>
#include <vector>

namespace kolebnik::ui {

class TSpeedButtonGroup : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The button becomes checkable; the group does not own it.
    void Add(QAbstractButton* button);

  private:
    void Pressed(QAbstractButton* button);

    std::vector<QAbstractButton*> FButtons;
};

}  // namespace kolebnik::ui
