#pragma once

#include <QObject>

namespace kolebnik::ui {

// The control with its object name, by which the tests find it: for the member initialisers
// of a window that makes its controls as it is made.
template <typename Control>
Control* Named(Control* control, const char* name) {
    control->setObjectName(name);
    return control;
}

}  // namespace kolebnik::ui
