#pragma once
// Driving a window as a user would: its controls found by object name, and its modal dialogs
// answered from the event loop the dialog runs (a file dialog gets a name typed in, the error
// box is read and closed).

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace kolebnik::ui::testing {

template <typename Control>
Control* FindControl(const QWidget* window, const char* name) {
    auto* control = window->findChild<Control*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Polls from the event loop that a modal dialog runs, until `shown`; then runs `answer`. The
// poll belongs to `owner`.
inline void WhenShown(QObject* owner, std::function<bool()> shown, std::function<void()> answer) {
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, answer] {
        if (shown()) {
            poll->stop();
            poll->deleteLater();
            answer();
        }
    });
    poll->start(0);
}

// The next time the file dialog of that object name is shown (a window may make its dialogs
// only when it first needs them), it gets `path` typed into its name field and is accepted, or
// is cancelled for nothing. The poll belongs to `owner`.
inline void AnswerFileDialog(QObject* owner, const QString& dialogName,
                             std::optional<QString> path) {
    const auto shownDialog = [dialogName] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog->objectName() == dialogName ? dialog : nullptr;
    };
    WhenShown(
        owner, [shownDialog] { return shownDialog() != nullptr; },
        [shownDialog, path] {
            QFileDialog* dialog = shownDialog();
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (path && name != nullptr) {
                name->setText(*path);
                // The dialog's own accept, which checks and completes the name.
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
}

// Runs action, which is to end in the application's error box, and returns the box's text
// after closing it; empty when no box came.
inline QString ErrorBoxOf(QObject* owner, const std::function<void()>& action) {
    QString text;
    WhenShown(
        owner, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [&text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            text = box->text();
            box->accept();
        });
    action();
    return text;
}

}  // namespace kolebnik::ui::testing
