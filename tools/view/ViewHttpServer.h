// The viewer's HTTP server with bounds on what one client can hold: a connection must send
// each request whole within a time limit and take each reply within another, and only so
// many connections are read at once (one more cuts the one read longest), so that slow or
// stalled clients cannot keep the page and its endpoints from answering.
#ifndef VIEW_HTTP_SERVER_H
#define VIEW_HTTP_SERVER_H

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>

struct SViewConnectionLimits
{
    std::chrono::milliseconds requestTime{10000}; // a request's head and body, from its first wait
    std::chrono::milliseconds idleTime{2000};     // a kept connection's wait for its next request
    std::chrono::milliseconds writeTime{30000};   // a whole reply
    std::chrono::milliseconds stallTime{5000};    // a reply with no byte taken
    std::chrono::milliseconds lingerTime{500};    // reading what a cut client still sends, after the reply
    size_t requestBytes = 64 * 1024;              // a request's head and body as sent (chunked framing too)
    size_t bodyBytes = 4096;                      // a request's body, however it is sent
    size_t maxReading = 32;                       // connections read at once
    size_t threads = 48;                          // connections served at once
    size_t requestsPerConnection = 100;
    int backlog = 128;                            // connections waiting to be accepted
};

// Thread safety: set up (routes, BodyPost) before listening; then connections are served on
// the server's threads and Stop() may come from any thread.
class CViewHttpServer : public httplib::Server
{
public:
    // Answers a request whose body was read whole.
    using BodyHandler = std::function<void(const httplib::Request&, const std::string& body, httplib::Response&)>;

    explicit CViewHttpServer(const SViewConnectionLimits& limits = SViewConnectionLimits());

    // A POST route whose body is read up to limits.bodyBytes, whatever its framing (a length
    // or chunks); a longer one is refused with 413 before it is read whole, and the
    // connection is closed after the refusal.
    void BodyPost(const std::string& pattern, BodyHandler handler);
    // Every POST route is a BodyPost, so that no body is read past the limit.
    httplib::Server& Post(const std::string& pattern, Handler handler) = delete;

    // Binds address:port (0: any free port) and lets a burst of connections wait to be
    // accepted (the library's own backlog holds five); the port, or -1 when it cannot bind.
    int Bind(const std::string& address, int port);

    // Stops listening and cuts every connection, so that the thread in listen_after_bind
    // returns soon, whatever the clients do.
    void Stop();

    // Connections cut to make room for another one to be read, since the start.
    size_t GetCutConnections() const;

private:
    bool process_and_close_socket(socket_t sock) override;

    // Registers a connection as served; false once stopping.
    bool _Open(socket_t sock);
    void _Close(socket_t sock);
    // Registers a connection as being read; when the most are already read, the one read
    // longest is cut (its socket shut down, so that its thread ends it). False once stopping.
    bool _BeginReading(socket_t sock);
    void _EndReading(socket_t sock);
    // Ends the sending side and drops what the client still sends, for a short while: a
    // close with unread bytes would reset the connection and lose the reply on its way.
    void _Linger(socket_t sock);

    SViewConnectionLimits m_limits;
    mutable std::mutex m_readingLock; // guards m_open, m_reading, m_cut and m_stopping
    std::list<socket_t> m_open;       // connections served; each open while listed
    std::list<socket_t> m_reading;    // those being read, longest first
    size_t m_cut = 0;
    bool m_stopping = false;
};

#endif
