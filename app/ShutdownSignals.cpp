#include "app/ShutdownSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

namespace kolebnik::app {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; the handler may only touch these and call async-signal-safe functions.
int PipeEnds[2] = {-1, -1};

extern "C" void WriteSignalNumber(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const auto written = ::write(PipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void SetHandlers(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

TShutdownSignals::TShutdownSignals() {
    if (::pipe2(PipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe for the shutdown signals");
    }
    FNotifier = std::make_unique<QSocketNotifier>(PipeEnds[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TShutdownSignals::Arrived);
    SetHandlers(&WriteSignalNumber);
}

TShutdownSignals::~TShutdownSignals() {
    SetHandlers(SIG_DFL);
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

void EndWithin(std::chrono::milliseconds limit) {
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        std::fputs("kolebnik: the shutdown did not finish in time; ending without it\n", stderr);
        ::_exit(1);
    }).detach();
}

}  // namespace kolebnik::app
