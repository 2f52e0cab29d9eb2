#pragma once
// The main window's log: the test panel's memo, and the terminal the program was started from,
// since the compact window shows no memo.

#include <QPlainTextEdit>
#include <QString>
#include <string>

namespace kolebnik::ui {

class TWindowLog {
  public:
    explicit TWindowLog(QPlainTextEdit* Memo) : FMemo(Memo) {}

    // A line; a text of several lines (the mixer report) may come with CR LF between them.
    // UI thread.
    void Add(const QString& Line);
    void Add(const std::string& Line) { Add(QString::fromStdString(Line)); }

  private:
    QPlainTextEdit* FMemo;
};

}  // namespace kolebnik::ui
