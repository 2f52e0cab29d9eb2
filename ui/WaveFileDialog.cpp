#include "ui/WaveFileDialog.h"

#include <QCompleter>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

#include "ui/ScreenFit.h"

namespace kolebnik::ui {

namespace {

// Qt's file dialog keeps its history (folders, names, view) in the user's QtProject.conf as it
// goes, which nobody asked it to save; the program keeps no other settings through Qt. So the
// user's settings of Qt point to a place that takes no file.
void KeepDialogHistoryUnsaved() {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, "/dev/null");
    }
}

// A typed name is completed in the box itself, not in a pop-up list: the list stayed on the
// screen once the dialog had taken the name, and took the next click for itself.
void CompleteNamesInline(QFileDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name != nullptr && name->completer() != nullptr) {
        name->completer()->setCompletionMode(QCompleter::InlineCompletion);
    }
}

}  // namespace

QFileDialog* CreateFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode,
                              const QString& Filter, const QString& Suffix) {
    KeepDialogHistoryUnsaved();
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(name);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    dialog->setNameFilter(Filter);
    dialog->setDefaultSuffix(Suffix);
    CompleteNamesInline(dialog);
    FitOnScreen(dialog, dialog->sizeHint());
    return dialog;
}

QFileDialog* CreateWaveFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
    return CreateFileDialog(parent, name, mode, "Wave Files (*.wav)", "wav");
}

QFileDialog* WaveFileDialogWhenNeeded(QFileDialog*& dialog, QWidget* parent, const char* name,
                                      QFileDialog::AcceptMode mode) {
    // The pointer must start out null; once it is set, parent, name and mode are ignored.
    if (dialog == nullptr) {
        dialog = CreateWaveFileDialog(parent, name, mode);
    }
    return dialog;
}

std::optional<QString> ExecuteDialog(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog->selectedFiles();
    // Calling first() on an empty list is invalid.
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.first();
}

QString ExtractFileName(const QString& path) {
    // Works on the text alone, so the file need not exist; "a/b.wav" gives "b.wav", "a/" an empty
    // string.
    return QFileInfo(path).fileName();
}

}  // namespace kolebnik::ui
