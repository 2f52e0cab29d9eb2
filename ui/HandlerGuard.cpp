/*
 * Shows an error message in a modal box on the application's thread, directly or through a queued
 * call, and drops it when no application object exists. Exceptions raised on the way are
 * swallowed, since the function is noexcept.
 */
#include "ui/HandlerGuard.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

void ShowCriticalBox(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                          message);
}

}  // namespace

void ShowErrorBox(const std::string& message) noexcept {
    try {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        const QString text = QString::fromStdString(message);
        if (QThread::currentThread() == app->thread()) {
            ShowCriticalBox(text);
        } else {
            // The lambda holds its own copy of the text, because the caller's message may be gone
            // when it runs.
            QueueCall(app, [text] { ShowCriticalBox(text); });
        }
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

}  // namespace kolebnik::ui
