/*
 * Serves text lines over TCP to several clients from one poll loop. A listener is opened on a
 * numeric address and given to the server, whose caller runs Serve repeatedly; a pass releases
 * resumed clients, polls, receives, accepts, then sends and hands on lines. Received bytes gather
 * in a client's Input, its lines go to the handler, and the answers, along with text from Send,
 * wait in Output until the socket takes them. A handler can hold a client, which stops its further
 * lines until Resume. Nothing here locks, so Send, Resume and Serve belong on one thread.
 */
#include "scpi/LineServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kolebnik::scpi {
namespace {

// "127.0.0.1:5025" or "[::1]:5025", and whether only this machine reaches it.
struct TAddressText {
    std::string Where;
    bool Loopback = false;
    std::uint16_t Port = 0;
};

TAddressText Describe(const sockaddr_storage& Address) {
    char host[INET6_ADDRSTRLEN] = {};
    TAddressText text;
    if (Address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(Address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        text.Port = ntohs(v6.sin6_port);
        text.Where = std::string("[") + host + "]:" + std::to_string(text.Port);
        const bool mapped127 =
            IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
        text.Loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) || mapped127;
        return text;
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(Address);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    text.Port = ntohs(v4.sin_port);
    text.Where = std::string(host) + ":" + std::to_string(text.Port);
    text.Loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    return text;
}

std::string PeerOf(int Descriptor) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    // The result is used in log lines only, so a peer that has already gone gets a placeholder
    // rather than an error.
    if (::getpeername(Descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return "an unknown address";
    }
    return Describe(address).Where;
}

std::string SystemError(const std::string& What) {
    return What + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<TListener> TListener::Open(const std::string& Address, std::uint16_t Port,
                                           std::string& Error) {
    addrinfo hints{};
    // Numeric forms only: no name lookup can block here, and a name such as localhost is refused.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(Port);
    if (::getaddrinfo(Address.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        Error = "'" + Address + "' is no IPv4 or IPv6 address, as in 127.0.0.1 or ::1";
        return nullptr;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    const int descriptor =
        ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        Error = SystemError("cannot make a socket");
        return nullptr;
    }
    // A meter restarted at once may take its port back from the connections of the last run.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // With port 0 the system picks the port, so the address reported is read back from the socket
    // and not taken from the arguments.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (::bind(descriptor, found->ai_addr, found->ai_addrlen) != 0 ||
        ::listen(descriptor, 16) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        // The reason is read before close, which may change errno.
        Error = SystemError("cannot listen on " + Address + " port " + service);
        ::close(descriptor);
        return nullptr;
    }
    const TAddressText text = Describe(bound);
    return std::unique_ptr<TListener>(
        new TListener(descriptor, text.Port, text.Where, text.Loopback));
}

TListener::~TListener() {
    ::close(FDescriptor);
}

// Owns its descriptor: erasing the client from FClients closes the connection.
struct TLineServer::TClient {
    int Descriptor = -1;
    std::string Peer;
    std::string Input;  // received, from Consumed on not handed on yet
    // Advances line by line so that Input is shifted once after a batch, not once per line.
    std::size_t Consumed = 0;
    std::string Output;  // not sent yet
    bool Held = false;
    // Kept apart from Held because HandLines stores the handler's Hold after LineArrived returns;
    // a Resume made during that call would otherwise be overwritten. The next Serve acts on it.
    bool Resumed = false;
    bool InputEnded = false;  // the client shut down its side: no more lines come

    ~TClient() { ::close(Descriptor); }

    std::string_view Unhanded() const { return std::string_view(Input).substr(Consumed); }
};

TLineServer::TLineServer(std::unique_ptr<TListener> Listener, TLineHandler& Handler,
                         std::ostream& Log, TServerLimits Limits)
    : FListener(std::move(Listener)), FHandler(Handler), FLog(Log), FLimits(Limits) {}

// Defined here because destroying the clients needs the complete TClient. Those still connected
// are closed without a Disconnected call.
TLineServer::~TLineServer() = default;

// Only queues the text; Serve does the sending. An id that is no longer connected is ignored.
void TLineServer::Send(TClientId Client, std::string_view Text) {
    const auto found = FClients.find(Client);
    if (found != FClients.end()) {
        found->second->Output += Text;
    }
}

void TLineServer::Resume(TClientId Client) {
    const auto found = FClients.find(Client);
    if (found != FClients.end()) {
        found->second->Resumed = true;
    }
}

void TLineServer::Serve(int Wake, std::optional<std::chrono::steady_clock::duration> Timeout) {
    bool resumed = false;
    for (auto& [id, client] : FClients) {
        resumed = resumed || client->Resumed;
        client->Held = client->Held && !client->Resumed;
        client->Resumed = false;
    }
    // The listener is entry 0 and Wake entry 1, so client k is entry k + 2. Wake only ends the
    // sleep: it is not read here, and poll keeps returning at once until the caller drains it.
    std::vector<pollfd> watched{{FListener->Descriptor(), POLLIN, 0}, {Wake, POLLIN, 0}};
    std::vector<TClientId> ids;
    for (const auto& [id, client] : FClients) {
        // A client with more than LineBytes waiting is not read, which leaves the rest to TCP flow
        // control. One whose input ended is not polled for reading either, since end of input
        // stays readable and poll would never sleep.
        const bool room = client->Unhanded().size() <= FLimits.LineBytes;
        const short events = static_cast<short>((!client->InputEnded && room ? POLLIN : 0) |
                                                (client->Output.empty() ? 0 : POLLOUT));
        watched.push_back({client->Descriptor, events, 0});
        ids.push_back(id);
    }
    // The lines of resumed clients may make new work for the caller (a query that waits): the
    // sockets are looked at without sleeping, so that the caller is back at once.
    int timeout = -1;
    if (resumed) {
        timeout = 0;
    } else if (Timeout) {
        // Rounded up, since 0.4 ms cut to 0 would make the caller spin until its deadline. The
        // clamp turns a deadline already past into 0 and keeps the value within an int.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*Timeout).count();
        timeout = static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 24 * 3600 * 1000));
    }
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
        return;  // EINTR: a signal, which the caller looks at
    }
    for (std::size_t k = 0; k < ids.size(); ++k) {
        TClient& client = *FClients.at(ids[k]);
        const short events = watched[k + 2].revents;
        // A hang-up that comes with POLLIN still has bytes to read, so those are received first.
        const bool failed = (events & POLLERR) != 0 || ((events & POLLHUP) && !(events & POLLIN));
        if (failed || ((events & POLLIN) && !Receive(client))) {
            Drop(ids[k]);
        }
    }
    if (watched[0].revents & POLLIN) {
        Accept();
    }
    // Drop erases from FClients, which must not happen while the loop below walks it.
    std::vector<TClientId> done;
    // Lines are handed on around sending, so that what was sent makes room for the answers of
    // lines that waited for it.
    for (const auto& [id, client] : FClients) {
        bool sent = Flush(*client);
        HandLines(id, *client);
        sent = sent && Flush(*client);
        if (!sent || Finished(*client)) {
            done.push_back(id);
        }
    }
    for (const TClientId id : done) {
        Drop(id);
    }
}

void TLineServer::Accept() {
    // Takes every waiting connection; the non-blocking listener ends the loop with an error
    // instead of stalling the other clients.
    for (;;) {
        const int descriptor =
            ::accept4(FListener->Descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            return;  // none waiting, or none can be taken now (out of descriptors)
        }
        const std::string peer = PeerOf(descriptor);
        if (FClients.size() >= FLimits.Clients) {
            Refuse(descriptor, peer);
            continue;
        }
        auto client = std::make_unique<TClient>();
        client->Descriptor = descriptor;
        client->Peer = peer;
        // Ids count up and are not taken over from dropped clients, so a late Send or Resume
        // cannot reach a newcomer.
        FClients.emplace(FNextId++, std::move(client));
    }
}

void TLineServer::Refuse(int Descriptor, const std::string& Peer) {
    const std::string reason =
        std::to_string(FLimits.Clients) + " clients are connected, the most served at once";
    const std::string line = "refused: " + reason + "\n";
    // Best effort: a client that does not take the line must not delay the others.
    [[maybe_unused]] const auto sent =
        ::send(Descriptor, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(Descriptor);
    FLog << "kolebnik: refused a client from " << Peer << ": " << reason << '\n';
    FLog.flush();
}

bool TLineServer::Receive(TClient& Client) {
    char chunk[16 * 1024];
    // One chunk per client and pass, so a busy sender cannot starve the rest; poll reports what
    // remains next time.
    const auto got = ::recv(Client.Descriptor, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0) {
        Client.InputEnded = true;
    } else if (got > 0) {
        Client.Input.append(chunk, static_cast<std::size_t>(got));
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return false;
    }
    const std::string_view unhanded = Client.Unhanded();
    // Measures the first waiting line, or the unfinished rest when it has no LF yet. With a limit
    // of 10, ten bytes without LF pass and an eleventh closes the connection, while several short
    // lines may exceed 10 together.
    if (std::min(unhanded.find('\n'), unhanded.size()) > FLimits.LineBytes) {
        FLog << "kolebnik: closed the connection from " << Client.Peer << ": a line longer than "
             << FLimits.LineBytes << " bytes\n";
        FLog.flush();
        return false;
    }
    return true;
}

void TLineServer::HandLines(TClientId Id, TClient& Client) {
    // The output limit is checked before each line, so the last answer may overshoot it: with a
    // limit of 100 and 99 bytes pending, one more line is still handed on.
    while (!Client.Held && Client.Output.size() < FLimits.PendingOutputBytes) {
        const std::string_view unhanded = Client.Unhanded();
        const std::size_t end = unhanded.find('\n');
        // The last line of a client that shut down its side counts without its LF.
        if (end == std::string_view::npos && !(Client.InputEnded && !unhanded.empty())) {
            break;
        }
        const std::string_view line = unhanded.substr(0, end);
        // For "A\nB\n" Consumed goes to 2, then 4. The line is a view into Input, which is why
        // Input is erased only after the loop; a CR before the LF stays in the line.
        Client.Consumed += end == std::string_view::npos ? unhanded.size() : end + 1;
        TLineHandler::TAnswer answer = FHandler.LineArrived(Id, line);
        Client.Output += answer.Text;
        Client.Held = answer.Hold;
    }
    Client.Input.erase(0, Client.Consumed);
    Client.Consumed = 0;
}

bool TLineServer::Flush(TClient& Client) {
    while (!Client.Output.empty()) {
        const auto sent = ::send(Client.Descriptor, Client.Output.data(), Client.Output.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            // A full socket is no failure: the rest stays in Output, and the next Serve polls for
            // POLLOUT.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        Client.Output.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

// A client that shut down its sending side is kept until its held query is released, its lines are
// handed on and its answers are sent.
bool TLineServer::Finished(const TClient& Client) const {
    return Client.InputEnded && !Client.Held && Client.Unhanded().empty() && Client.Output.empty();
}

void TLineServer::Drop(TClientId Id) {
    // Erased before the handler is told, so a Send it makes to this id from Disconnected finds no
    // client.
    FClients.erase(Id);
    FHandler.Disconnected(Id);
}

}  // namespace kolebnik::scpi
