#include "tools/view/ViewHttpServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "tools/host/JsonText.h"

namespace
{
using Clock = std::chrono::steady_clock;

class CConnectionStream;
// The connection this thread serves, while it serves one; for a handler that leaves the
// body unread.
thread_local CConnectionStream* t_connection = nullptr;

// Waits until the socket is ready for events (or closed, or failed) or the deadline passes.
bool Wait(socket_t sock, short events, Clock::time_point deadline)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wanted{sock, events, 0};
        const long long wait = std::min<long long>(std::max<long long>(left, 0), INT_MAX);
        const int ready = poll(&wanted, 1, static_cast<int>(wait));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

void AddressOf(int (*name)(int, sockaddr*, socklen_t*), socket_t sock, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (name(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
    {
        const sockaddr_in& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    }
    else if (address.ss_family == AF_INET6)
    {
        const sockaddr_in6& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// One connection as httplib reads and writes it: every read waits at most until the
// request's deadline and stops at the request's byte limit; every write waits at most until
// the reply's deadline, or a stall's.
class CConnectionStream : public httplib::Stream
{
public:
    CConnectionStream(socket_t sock, const SViewConnectionLimits& limits, std::function<void()> onReply)
        : m_sock(sock), m_limits(limits), m_onReply(std::move(onReply))
    {
    }

    // A request starts: its bytes and its time count from here.
    void BeginRequest(Clock::time_point deadline)
    {
        m_readDeadline = deadline;
        m_requestBytes = 0;
        m_replying = false;
    }
    // Bytes of a next request already read with this one.
    bool HasBuffered() const { return m_at < m_have; }
    // Whether a read met the deadline, the byte limit, the peer's end or an error, or a
    // handler left the request's body unread: the connection then ends after the reply.
    bool Failed() const { return m_failed; }
    void EndAfterReply() { m_failed = true; }

    bool is_readable() const override { return HasBuffered() || Wait(m_sock, POLLIN, m_readDeadline); }
    bool is_writable() const override { return Wait(m_sock, POLLOUT, _WriteDeadline()); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!HasBuffered() && !_Fill())
        {
            m_failed = true;
            return -1;
        }
        const size_t taken = std::min(size, m_have - m_at);
        std::copy(m_buffer + m_at, m_buffer + m_at + taken, ptr);
        m_at += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!m_replying)
        {
            // Writing the reply: the connection is no longer read, and the reply's time starts.
            m_replying = true;
            m_replyDeadline = Clock::now() + m_limits.writeTime;
            m_onReply();
        }
        if (!Wait(m_sock, POLLOUT, _WriteDeadline()))
            return -1;
        ssize_t sent = 0;
        do
            sent = send(m_sock, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0; // the next write waits again, until the deadline
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(getpeername, m_sock, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(getsockname, m_sock, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    Clock::time_point _WriteDeadline() const { return std::min(m_replyDeadline, Clock::now() + m_limits.stallTime); }

    // Reads what has arrived, within the request's limits; false at the deadline, the
    // limit, the peer's end or an error.
    bool _Fill()
    {
        m_at = m_have = 0;
        while (m_requestBytes < m_limits.requestBytes && Wait(m_sock, POLLIN, m_readDeadline))
        {
            const size_t room = std::min(sizeof m_buffer, m_limits.requestBytes - m_requestBytes);
            const ssize_t got = recv(m_sock, m_buffer, room, MSG_DONTWAIT);
            if (got > 0)
            {
                m_have = static_cast<size_t>(got);
                m_requestBytes += m_have;
                return true;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
        }
        return false;
    }

    socket_t m_sock;
    const SViewConnectionLimits& m_limits;
    std::function<void()> m_onReply;
    Clock::time_point m_readDeadline;
    Clock::time_point m_replyDeadline;
    size_t m_requestBytes = 0;
    bool m_replying = false;
    bool m_failed = false;
    char m_buffer[4096];
    size_t m_at = 0;
    size_t m_have = 0;
};

// Refuses a request whose body is left unread: the connection ends with this reply.
void RefuseBody(httplib::Response& response, int status, const std::string& message)
{
    if (t_connection)
        t_connection->EndAfterReply();
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(JsonText(JsonObject{{"error", message}}), "application/json");
}
} // namespace

CViewHttpServer::CViewHttpServer(const SViewConnectionLimits& limits) : m_limits(limits)
{
    const size_t threads = m_limits.threads;
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    set_payload_max_length(m_limits.bodyBytes);
}

void CViewHttpServer::BodyPost(const std::string& pattern, BodyHandler handler)
{
    const size_t limit = m_limits.bodyBytes;
    httplib::Server::Post(pattern, [handler, limit](const httplib::Request& request, httplib::Response& response,
                                                    const httplib::ContentReader& reader) {
        if (request.is_multipart_form_data())
            return RefuseBody(response, 415, "the body is taken as plain text, not as a form");
        std::string body;
        bool over = false;
        const bool whole = reader([&body, &over, limit](const char* data, size_t length) {
            over = length > limit - body.size();
            if (!over)
                body.append(data, length);
            return !over;
        });
        if (over || response.status == 413)
            return RefuseBody(response, 413, "the request body is larger than " + std::to_string(limit) + " bytes");
        if (!whole)
            return RefuseBody(response, 400, "the request body did not arrive whole");
        handler(request, body, response);
    });
}

int CViewHttpServer::Bind(const std::string& address, int port)
{
    const int bound = port == 0 ? bind_to_any_port(address) : (bind_to_port(address, port) ? port : -1);
    if (bound > 0)
        ::listen(svr_sock_, m_limits.backlog);
    return bound;
}

void CViewHttpServer::Stop()
{
    stop();
    std::lock_guard<std::mutex> lock(m_readingLock);
    m_stopping = true;
    for (const socket_t sock : m_open)
        shutdown(sock, SHUT_RDWR);
    m_reading.clear();
}

bool CViewHttpServer::_Open(socket_t sock)
{
    std::lock_guard<std::mutex> lock(m_readingLock);
    if (m_stopping)
        return false;
    m_open.push_back(sock);
    return true;
}

void CViewHttpServer::_Close(socket_t sock)
{
    std::lock_guard<std::mutex> lock(m_readingLock);
    m_open.remove(sock);
    m_reading.remove(sock);
}

size_t CViewHttpServer::GetCutConnections() const
{
    std::lock_guard<std::mutex> lock(m_readingLock);
    return m_cut;
}

bool CViewHttpServer::_BeginReading(socket_t sock)
{
    std::lock_guard<std::mutex> lock(m_readingLock);
    if (m_stopping)
        return false;
    if (m_reading.size() >= m_limits.maxReading)
    {
        // A whole request arrives at once; the connection read longest is the likeliest to stall.
        shutdown(m_reading.front(), SHUT_RDWR);
        m_reading.pop_front();
        ++m_cut;
    }
    m_reading.push_back(sock);
    return true;
}

void CViewHttpServer::_EndReading(socket_t sock)
{
    std::lock_guard<std::mutex> lock(m_readingLock);
    m_reading.remove(sock);
}

void CViewHttpServer::_Linger(socket_t sock)
{
    shutdown(sock, SHUT_WR);
    const Clock::time_point until = Clock::now() + m_limits.lingerTime;
    char sink[4096];
    for (size_t drained = 0; drained < m_limits.requestBytes && Wait(sock, POLLIN, until);)
    {
        const ssize_t got = recv(sock, sink, sizeof sink, MSG_DONTWAIT);
        if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
            break;
        drained += got > 0 ? static_cast<size_t>(got) : 0;
    }
}

bool CViewHttpServer::process_and_close_socket(socket_t sock)
{
    CConnectionStream stream(sock, m_limits, [this, sock] { _EndReading(sock); });
    t_connection = &stream;
    const bool opened = _Open(sock);
    for (size_t served = 0; opened && served < m_limits.requestsPerConnection; ++served)
    {
        if (!_BeginReading(sock))
            break;
        const Clock::time_point start = Clock::now();
        // A kept connection waits a short while for its next request.
        if (served > 0 && !stream.HasBuffered() && !Wait(sock, POLLIN, start + m_limits.idleTime))
            break;
        stream.BeginRequest(start + m_limits.requestTime);
        bool closed = false;
        const bool last = served + 1 == m_limits.requestsPerConnection;
        if (!process_request(stream, last, closed, nullptr) || closed || stream.Failed())
            break;
    }
    t_connection = nullptr;
    _Close(sock);
    if (stream.Failed())
        _Linger(sock);
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return true;
}
