#include "app/ShutdownSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace kolebnik::app {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handlers touch: only these, and only through async-signal-safe calls. The deadline
// is a timer that the handler itself arms, so that it counts from the signal's arrival and not
// from the moment a busy UI thread gets to the pipe.
int PipeEnds[2] = {-1, -1};
timer_t Deadline;
itimerspec DeadlineTime = {};
std::atomic<bool> DeadlineStarted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void ArmDeadline() {
    if (!DeadlineStarted.exchange(true)) {
        ::timer_settime(Deadline, 0, &DeadlineTime, nullptr);
    }
}

extern "C" void WriteSignalNumber(int signalNumber) {
    const int savedErrno = errno;
    ArmDeadline();
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const auto written = ::write(PipeEnds[1], &byte, 1);
    errno = savedErrno;
}

extern "C" void EndNow(int) {
    constexpr char kLine[] = "kolebnik: the shutdown did not finish in time; ending without it\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    ::_exit(1);
}

void SetHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

void SetHandlers(void (*handler)(int)) {
    for (int signalNumber : kSignals) {
        SetHandler(signalNumber, handler);
    }
}

void MakeDeadline(std::chrono::milliseconds Limit) {
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (::timer_create(CLOCK_MONOTONIC, &event, &Deadline) != 0) {
        throw std::system_error(errno, std::generic_category(), "timer for the shutdown");
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Limit);
    DeadlineTime.it_value.tv_sec = seconds.count();
    DeadlineTime.it_value.tv_nsec = std::chrono::nanoseconds(Limit - seconds).count();
    DeadlineStarted = false;
    SetHandler(SIGALRM, &EndNow);
}

}  // namespace

TShutdownSignals::TShutdownSignals(std::chrono::milliseconds Limit) {
    if (::pipe2(PipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe for the shutdown signals");
    }
    MakeDeadline(Limit);
    FNotifier = std::make_unique<QSocketNotifier>(PipeEnds[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TShutdownSignals::Arrived);
    SetHandlers(&WriteSignalNumber);
}

TShutdownSignals::~TShutdownSignals() {
    SetHandlers(SIG_DFL);
    // A deadline that runs also covers what ends after this (the window's own destruction
    // closes the sound devices): it stays until the process ends.
    if (!DeadlineStarted) {
        ::timer_delete(Deadline);
        SetHandler(SIGALRM, SIG_DFL);
    }
    FNotifier.reset();
    ::close(PipeEnds[0]);
    ::close(PipeEnds[1]);
    PipeEnds[0] = PipeEnds[1] = -1;
}

void TShutdownSignals::Arrived() {
    unsigned char byte = 0;
    if (::read(PipeEnds[0], &byte, 1) != 1) {
        return;
    }
    SetHandlers(SIG_DFL);
    FNotifier->setEnabled(false);
    emit Requested(byte);
}

void TShutdownSignals::StartDeadline() {
    ArmDeadline();
}

}  // namespace kolebnik::app
