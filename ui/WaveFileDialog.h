#pragma once
// The window's open and save dialogs for WAV files: the default extension "wav" and one filter
// for wave files. They are Qt's own dialogs rather than the desktop's, so that they look and
// behave alike everywhere and can be filled in by the tests like any other widget.

#include <QFileDialog>
#include <QString>
#include <optional>

namespace kolebnik::ui {

// A hidden dialog owned by parent, named for findChild. UI thread.
QFileDialog* CreateWaveFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode);
// The dialog held in `dialog`, made there first when there is none yet: a dialog reads its
// folder and the desktop's icons as it is made, which a window that makes its dialogs when
// first needed spares its start. UI thread.
QFileDialog* WaveFileDialogWhenNeeded(QFileDialog*& dialog, QWidget* parent, const char* name,
                                      QFileDialog::AcceptMode mode);

// The same for files of another kind: Filter as "CSV files (*.csv)", Suffix as "csv".
QFileDialog* CreateFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode,
                              const QString& Filter, const QString& Suffix);

// Runs the dialog modally (UI thread; other handlers and posted messages run meanwhile). The
// chosen file's full path, or nothing when the user cancelled.
std::optional<QString> ExecuteDialog(QFileDialog* dialog);

// The part of a path after its last directory separator.
QString ExtractFileName(const QString& path);

}  // namespace kolebnik::ui
