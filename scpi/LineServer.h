#pragma once
// A server of text lines over TCP for a handful of clients, on one thread with poll(): each
// complete line a client sends goes to a handler, and what the handler answers goes back. A
// client that stops reading or vanishes holds up neither the others nor the caller: sockets
// are non-blocking and every buffer is bounded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kolebnik::scpi {

using TClientId = std::uint64_t;

// A listening TCP socket.
class TListener {
  public:
    // Binds the numeric IPv4 or IPv6 Address (no name is looked up) at Port (0: a free port
    // the system picks) and listens. Null with Error set when that fails.
    static std::unique_ptr<TListener> Open(const std::string& Address, std::uint16_t Port,
                                           std::string& Error);
    ~TListener();
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    int Descriptor() const { return FDescriptor; }
    std::uint16_t Port() const { return FPort; }
    // "127.0.0.1:5025", "[::1]:5025"
    const std::string& Where() const { return FWhere; }
    // Only this machine reaches it (127.0.0.0/8, ::1).
    bool Loopback() const { return FLoopback; }

  private:
    TListener(int Descriptor, std::uint16_t Port, std::string Where, bool Loopback)
        : FDescriptor(Descriptor), FPort(Port), FWhere(std::move(Where)), FLoopback(Loopback) {}

    int FDescriptor;
    std::uint16_t FPort;
    std::string FWhere;
    bool FLoopback;
};

// What the server's owner makes of its clients' lines. Called on the thread that runs Serve.
class TLineHandler {
  public:
    virtual ~TLineHandler() = default;
    // A line without its LF. Returns what to send back (maybe nothing) and whether the
    // client's next lines wait until Resume (a query that waits for a reading).
    struct TAnswer {
        std::string Text;
        bool Hold = false;
    };
    virtual TAnswer LineArrived(TClientId Client, std::string_view Line) = 0;
    // The client is gone (it closed, failed, or broke a limit); nothing more is sent to it.
    virtual void Disconnected(TClientId Client) = 0;
};

struct TServerLimits {
    std::size_t Clients = 8;
    std::size_t LineBytes = 64 * 1024;  // longer: the connection is closed
    // A client whose unsent answers reach this much gets no line handled until it reads.
    std::size_t PendingOutputBytes = 64 * 1024;
};

class TLineServer {
  public:
    // Log gets one line for each client refused or closed for breaking a limit.
    TLineServer(std::unique_ptr<TListener> Listener, TLineHandler& Handler, std::ostream& Log,
                TServerLimits Limits = {});
    ~TLineServer();
    TLineServer(const TLineServer&) = delete;
    TLineServer& operator=(const TLineServer&) = delete;

    const TListener& Listener() const { return *FListener; }

    // One turn: hands on the lines of resumed clients, or else waits until a socket can be
    // served, Wake (another descriptor, not read here) is readable or Timeout passed (none:
    // no limit), and serves every socket that is ready. Returns after one wait, so that the
    // caller can look at its own business between turns.
    void Serve(int Wake, std::optional<std::chrono::steady_clock::duration> Timeout);

    // Queues Text for the client (nothing happens for one that is gone).
    void Send(TClientId Client, std::string_view Text);
    // The client's held lines are handed on again, from the next turn.
    void Resume(TClientId Client);

    std::size_t ClientCount() const { return FClients.size(); }

  private:
    struct TClient;

    void Accept();
    void Refuse(int Descriptor, const std::string& Peer);
    // Reads what the socket has; false when the client is to be dropped at once.
    bool Receive(TClient& Client);
    void HandLines(TClientId Id, TClient& Client);
    bool Flush(TClient& Client);
    bool Finished(const TClient& Client) const;
    void Drop(TClientId Id);

    std::unique_ptr<TListener> FListener;
    TLineHandler& FHandler;
    std::ostream& FLog;
    TServerLimits FLimits;
    std::map<TClientId, std::unique_ptr<TClient>> FClients;
    TClientId FNextId = 1;
};

}  // namespace kolebnik::scpi
