/*
 * Gives a window's existing widgets their keyboard behaviour through Qt's own hooks. One event
 * filter, shared by the window's press buttons, turns Enter into a click, while the menu and quit
 * keys are shortcut objects. All of these objects are children of the window passed in, so they
 * live as long as it does.
 */
#include "ui/Keyboard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShortcut>

namespace kolebnik::ui {
namespace {

// Qt's push and tool buttons outside a dialog take Space only; check boxes keep Enter free,
// as the classic toolkit has it, for the window's default action.
class TEnterPressesButton : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning true ends the key press here, so the button doesn't see it as well; false passes
    // the event on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad arrives with KeypadModifier set, so that bit is masked out
        // first. Ctrl, Shift or Alt with Enter still falls through.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!enter || !plain || button == nullptr) {
            return false;
        }
        button->click();
        return true;
    }
};

// Check boxes and radio buttons are QAbstractButtons too, so findChildren returns them and they
// have to be sorted out here.
bool IsPressButton(const QAbstractButton* button) {
    return qobject_cast<const QCheckBox*>(button) == nullptr &&
           qobject_cast<const QRadioButton*>(button) == nullptr;
}

}  // namespace

void ApplyKeyboardDefaults(QWidget* window) {
    for (auto* memo : window->findChildren<QPlainTextEdit*>()) {
        memo->setTabChangesFocus(true);
    }
    // One filter serves all the buttons, since eventFilter is told which one is being watched.
    // Buttons added to the window later don't get it until this runs again.
    auto* enter = new TEnterPressesButton(window);
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (IsPressButton(button)) {
            button->installEventFilter(enter);
        }
    }
}

void AddMenuKeys(QWidget* window, std::function<void()> Open) {
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        // Each of the two shortcuts keeps its own copy of Open. With window as the context object,
        // the connection ends when the window is destroyed.
        QObject::connect(shortcut, &QShortcut::activated, window, Open);
    }
}

void AddQuitShortcut(QWidget* mainWindow) {
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), mainWindow);
    quit->setObjectName("QuitShortcut");
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, mainWindow, [] { QCoreApplication::exit(0); });
}

}  // namespace kolebnik::ui
