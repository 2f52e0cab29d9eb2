#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal on the UI thread: the handler only writes the
// signal's number into a pipe, whose read end wakes the event loop. After the first one the
// default actions are back, so a second Ctrl+C ends a shutdown that hangs.

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <memory>

namespace kolebnik::app {

class TShutdownSignals : public QObject {
    Q_OBJECT
  public:
    // UI thread, once; throws std::system_error when the pipe cannot be made.
    TShutdownSignals();
    ~TShutdownSignals() override;

  signals:
    void Requested(int signalNumber);

  private:
    void Arrived();

    std::unique_ptr<QSocketNotifier> FNotifier;
};

// Any thread, once the program is asked to end: it ends within `limit` whatever happens. A part
// of the shutdown still running then (a sound device that never answers) is cut short: a line
// on stderr, exit code 1.
void EndWithin(std::chrono::milliseconds limit);

}  // namespace kolebnik::app
