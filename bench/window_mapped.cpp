// Starts a program and prints how long it took, from just before it was started, until the
// X server mapped its first top-level window (a window that is no menu or tooltip), in
// milliseconds; then ends the program with SIGTERM. The clock starts before the fork, so
// the figure holds everything a user waits for: the start of the process, the libraries'
// loading, the program's own start-up and the window's first mapping.
//   DISPLAY=:N window_mapped <program> [arguments...]
// Exits with 1 when no window was mapped within 10 s, or the program ended first.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUpAfter = std::chrono::seconds(10);

struct EventFree {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventFree>;

// Watches the root window's children: every top-level window's mapping is told there.
bool WatchTopLevelWindows(xcb_connection_t* x) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const auto cookie =
        xcb_change_window_attributes_checked(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(x, cookie),
                                                                     &std::free);
    return error == nullptr;
}

pid_t Start(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        // What the program prints (xev prints every event) is not the figure.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    return pid;
}

bool Ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// The moment the first top-level window was mapped; none when the program ended first or
// the time ran out. The display's descriptor wakes the wait as soon as an event comes; the
// program is looked at between events.
std::optional<Clock::time_point> FirstMapping(xcb_connection_t* x, pid_t program,
                                              Clock::time_point started) {
    while (Clock::now() - started < kGiveUpAfter) {
        while (Event event{xcb_poll_for_event(x)}) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
                continue;
            }
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (map->override_redirect == 0) {
                return Clock::now();
            }
        }
        if (xcb_connection_has_error(x) != 0 || Ended(program)) {
            return std::nullopt;
        }
        pollfd display{xcb_get_file_descriptor(x), POLLIN, 0};
        poll(&display, 1, 10);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_mapped <program> [arguments...]\n");
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x) != 0 || !WatchTopLevelWindows(x)) {
        std::fprintf(stderr, "window_mapped: cannot watch the display\n");
        return 2;
    }
    const Clock::time_point started = Clock::now();
    const pid_t program = Start(argv + 1);
    const std::optional<Clock::time_point> mapped = FirstMapping(x, program, started);
    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    xcb_disconnect(x);
    if (!mapped) {
        std::fprintf(stderr, "window_mapped: %s mapped no window\n", argv[1]);
        return 1;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(*mapped - started).count());
    return 0;
}
