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
    // UI thread, once. Once a termination signal arrives, or StartDeadline is called, the
    // program ends within Limit whatever happens: a part of the shutdown still running then (a
    // sound device that never answers) is cut short, with a line on stderr and exit code 1.
    // Throws std::system_error when the pipe or the deadline's timer cannot be made.
    explicit TShutdownSignals(std::chrono::milliseconds Limit);
    ~TShutdownSignals() override;

    // Any thread: the program is asked to end by other means (the desktop's log-out). A
    // deadline already running keeps its time.
    static void StartDeadline();

  signals:
    void Requested(int signalNumber);

  private:
    void Arrived();

    std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace kolebnik::app
