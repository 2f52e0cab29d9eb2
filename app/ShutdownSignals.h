#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal on the UI thread: the handler only writes the
// signal's number into a pipe, whose read end wakes the event loop. After the first one the
// default actions are back, so a second Ctrl+C ends a shutdown that hangs.

#include <QObject>
#include <QSocketNotifier>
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

}  // namespace kolebnik::app
