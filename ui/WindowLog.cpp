/*
 * Sends each text to the memo and Qt's warning output.
 */
#include "ui/WindowLog.h"

#include <QDebug>

namespace kolebnik::ui {

void TWindowLog::Add(const QString& Line) {
    const QString line = QString(Line).replace("\r\n", "\n");
    FMemo->appendPlainText(line);
    // Without noquote() line breaks would print as \n.
    qWarning().noquote() << line;
}

}  // namespace kolebnik::ui
