/*
 * Runs a TCP server that plays the sensor's side of the command protocol. One thread polls a wake
 * descriptor, the listening socket and the connections; received bytes collect per connection, are
 * cut into frames, recorded, and handed to a registered handler or answered from a script. Other
 * threads may send at the same time: m_lock guards the shared lists and settings, and a lock per
 * connection keeps writes whole. Stop sets the stop flag, wakes the waits and the poll, and joins
 * the thread before it closes any socket.
 */
#include "tools/sim/lib/SimSensor.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "KtResultCodes.h"
#include "framework/KtByteReader.h"
#include "net/KtFrameCutter.h"
#include "protocol/KtPackageParser.h"
#include "tools/sim/lib/SimBytes.h"

namespace
{
constexpr unsigned int kClientWaitMs = 5000;
// A write blocked on a full socket looks at m_stopping again after at most this long, which bounds
// how long it can hold up Stop.
constexpr int kWritePollMs = 100;
constexpr size_t kReadChunk = 64 * 1024;

void AppendFrame(const SKtCommand& command, const std::vector<unsigned char>& payload,
                 std::vector<unsigned char>& out)
{
    CKtPackageParser::AppendFrame(command, payload.empty() ? nullptr : payload.data(),
                                  static_cast<unsigned int>(payload.size()), out);
}

std::string Describe(const SKtCommand& command)
{
    return "request group " + std::to_string(command.group) + " item " + std::to_string(command.item) +
           " action " + std::to_string(command.action) + " id " + std::to_string(command.uniqueId);
}
}

CSimSensor::CSimSensor(const std::string& address, unsigned int port)
    : m_address(address), m_port(port), m_parser(nullptr), m_listenSocket(-1), m_wakeFd(-1), m_stopping(false),
      m_connections(0)
{
    // m_parser may stay null: Start then refuses to run, and the SetScript overload that takes a
    // device command does nothing.
    CKtPackageParser::CreateInstance(&m_parser);
}

CSimSensor::~CSimSensor()
{
    Stop();
    KtSafeRelease(&m_parser);
}

// Clients are shared pointers, so the descriptor closes only when the last holder lets go. Until
// then its number cannot be reused for another socket under a thread that is still polling or
// writing.
CSimSensor::SClient::~SClient()
{
    if (socket >= 0)
        close(socket);
}

// Packs a command into one map key: group 9, item 3, action 6 gives 0x09060003. Bits above the
// masks are dropped, so group 0x109 would share the key of group 9.
uint32_t CSimSensor::_Key(unsigned int group, unsigned int item, unsigned int action)
{
    return ((group & 0xFF) << 24) | ((action & 0xFF) << 16) | (item & 0xFFFF);
}

bool CSimSensor::Start()
{
    // The thread stays joinable until Stop has joined it, so a second Start fails while a Start
    // after Stop works.
    if (!m_parser || m_thread.joinable())
        return false;
    m_listenSocket = _OpenListener(m_address);
    m_listenError = m_listenSocket < 0 ? errno : 0;
    if (m_listenSocket < 0)
        return false;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
    {
        close(m_listenSocket);
        m_listenSocket = -1;
        return false;
    }
    // Cleared before the thread starts; a flag left over from an earlier Stop would end the serve
    // loop at once.
    m_stopping = false;
    m_thread = std::thread(&CSimSensor::_Serve, this);
    return true;
}

// Returns a listening socket, or -1 with errno telling why; Start keeps that value in
// m_listenError.
int CSimSensor::_OpenListener(const std::string& text) const
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1)
    {
        // inet_pton returns 0 for malformed text without setting errno, so the reason is set here.
        errno = EINVAL;
        return -1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    int reuse = 1;
    // Lets a restarted emulator bind its port again while old connections are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 4) != 0)
    {
        // close may change errno, so the cause of the failure is kept across it.
        const int why = errno;
        close(listener);
        errno = why;
        return -1;
    }
    return listener;
}

bool CSimSensor::MoveListener(const std::string& address)
{
    // The new listener is opened before the old one is closed, so a failed move leaves the sensor
    // listening where it was. Connections already accepted are not touched.
    const int listener = _OpenListener(address);
    if (listener < 0)
        return false;
    // The serve loop reads the listening socket on this thread only.
    close(m_listenSocket);
    m_listenSocket = listener;
    _Event("listening on " + address);
    return true;
}

void CSimSensor::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under m_lock so that a thread in _Pause or _AwaitClient cannot test the flag, miss
        // the change and then sleep through the notification.
        m_stopping = true;
    }
    m_changed.notify_all();
    // The serve loop polls without a timeout and does not wait on m_changed, so it needs this
    // write to wake up.
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof(one)) < 0)
        perror("sim wake");
    // Stop must not be called from a handler: handlers run on the emulator thread, which would be
    // joining itself.
    m_thread.join();
    // The listener goes first: a host that reconnects at once when its connection ends
    // must be refused, not accepted into the backlog and then reset.
    close(m_listenSocket);
    m_listenSocket = -1;
    // Closes every connection without event lines; the connection hooks still run, here on the
    // thread that called Stop.
    _CloseClients(nullptr, nullptr);
    close(m_wakeFd);
    m_wakeFd = -1;
}

void CSimSensor::SetDefaultScript(const SSimScript& script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_defaultScript = script;
}

void CSimSensor::SetScript(unsigned int group, unsigned int item, unsigned int action, const SSimScript& script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_scripts[_Key(group, item, action)] = script;
}

void CSimSensor::SetScript(EKtTavixDeviceCmd command, const SSimScript& script)
{
    SKtCommand request;
    SKtCommand reply;
    // The parser translates the device command into its group, item and action; the generated
    // reply command is not used. A command it cannot translate leaves the scripts unchanged.
    if (m_parser && m_parser->ReqGenerateCommand(command, request, reply))
        SetScript(request.group, request.item, request.action, script);
}

void CSimSensor::SetHandler(unsigned int group, unsigned int item, unsigned int action, const SimHandler& handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Storing an empty handler returns the command to scripted answers, because _Dispatch tests
    // the handler before calling it.
    m_handlers[_Key(group, item, action)] = handler;
}

SimHandler CSimSensor::Handler(unsigned int group, unsigned int item, unsigned int action) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_handlers.find(_Key(group, item, action));
    return found == m_handlers.end() ? SimHandler() : found->second;
}

void CSimSensor::SetConnectionHook(const void* owner, const SimConnectionHook& hook)
{
    // The same lock is held while hooks run. Once a removal returns, that owner's hook is neither
    // running nor called again; a hook must not call this method itself, or it would deadlock.
    std::lock_guard<std::mutex> guard(m_hookLock);
    if (hook)
        m_hooks[owner] = hook;
    else
        m_hooks.erase(owner);
}

void CSimSensor::SetEventSink(const SimEventSink& sink)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = sink;
}

SSimScript CSimSensor::TakeScript(const SSimFrame& request)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scripts.find(_Key(request.command.group, request.command.item, request.command.action));
    // A reference, so that the busy countdown is kept in the stored script while the caller gets a
    // copy. With busyAnswers 2, two requests end with KT_E_SENSOR_BUSY and the third with the
    // script's own status. Commands without a script of their own share the default script's
    // countdown.
    SSimScript& stored = found != m_scripts.end() ? found->second : m_defaultScript;
    SSimScript script = stored;
    if (stored.busyAnswers > 0)
    {
        --stored.busyAnswers;
        script.statusCode = KT_E_SENSOR_BUSY;
    }
    return script;
}

void CSimSensor::Answer(const SSimFrame& request, const SSimScript& script)
{
    if (script.silent)
        return;
    // The delay runs on the calling thread. For an answer sent from _Dispatch that is the emulator
    // thread, so the other connections wait too. A stop during the delay drops the answer.
    if (script.delayMs && !_Pause(script.delayMs))
        return;
    const SKtCommand& asked = request.command;
    const unsigned int uniqueId = script.protocolVersion >= g_nKtFirstUniqueIdVersion ? asked.uniqueId : 0;
    // The whole answer is gathered in one buffer and written in one call: frames sent by other
    // threads cannot fall between its parts, and dropAfterBytes counts from the first byte of the
    // reply.
    std::vector<unsigned char> bytes;
    AppendFrame(SKtCommand(asked.group, asked.item, g_nKtReplyAction, uniqueId), script.replyPayload, bytes);
    AppendFrame(SKtCommand(g_nKtExecutionGroup, g_nKtBeginReportItem, g_nKtReplyAction, uniqueId), {}, bytes);
    for (const SSimPacket& packet : script.dataPackets)
    {
        const SKtCommand command = packet.group ? SKtCommand(packet.group, packet.item, packet.action, uniqueId)
                                                : SKtCommand(asked.group, asked.item, g_nKtReplyAction, uniqueId);
        AppendFrame(command, packet.payload, bytes);
    }
    std::vector<unsigned char> status;
    SimAppendValue(status, static_cast<int32_t>(script.statusCode));
    AppendFrame(SKtCommand(g_nKtExecutionGroup, g_nKtEndReportItem, g_nKtReplyAction, uniqueId), status, bytes);
    // Null when the asking connection has ended meanwhile; the answer is then dropped rather than
    // sent to another client.
    const ClientPtr client = _Client(request.connection);
    if (client)
        _Write(*client, bytes.data(), bytes.size(), script.dropAfterBytes);
}

bool CSimSensor::WaitForClient(unsigned int timeoutMs)
{
    return _AwaitClient(timeoutMs);
}

// Counts the connections accepted so far, including those that have ended, not the ones open now.
unsigned int CSimSensor::ConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections;
}

bool CSimSensor::SendFrame(const SKtCommand& command, const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> bytes;
    AppendFrame(command, payload, bytes);
    return SendRaw(bytes);
}

bool CSimSensor::SendStateReport(uint32_t kind, uint32_t subKind, uint32_t value)
{
    std::vector<unsigned char> payload;
    SimAppendValue(payload, kind);
    SimAppendValue(payload, subKind);
    SimAppendValue(payload, value);
    return SendFrame(SKtCommand(g_nKtReportGroup, g_nKtStateReportItem, g_nKtReportAction, 0), payload);
}

bool CSimSensor::SendExceptionReport(int32_t type, int32_t count, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> payload;
    SimAppendValue(payload, type);
    SimAppendValue(payload, count);
    payload.insert(payload.end(), data.begin(), data.end());
    return SendFrame(SKtCommand(g_nKtReportGroup, g_nKtExceptionReportItem, g_nKtReportAction, 0), payload);
}

// Sends to every connected client, in pieces if asked: 10 bytes with pieceBytes 4 go out as 4, 4
// and 2, with a pause before the second and third. The write lock is taken per piece, so another
// thread's frame can land between pieces.
bool CSimSensor::SendRaw(const std::vector<unsigned char>& bytes, size_t pieceBytes, unsigned int pauseMs)
{
    if (!_AwaitClient(kClientWaitMs))
        return false;
    const size_t piece = pieceBytes ? pieceBytes : bytes.size();
    for (size_t offset = 0; offset < bytes.size(); offset += piece)
    {
        if (offset && pauseMs && !_Pause(pauseMs))
            return false;
        if (!_WriteAll(bytes.data() + offset, std::min(piece, bytes.size() - offset)))
            return false;
    }
    return true;
}

bool CSimSensor::SendRawNow(const std::vector<unsigned char>& bytes)
{
    return _WriteAll(bytes.data(), bytes.size());
}

bool CSimSensor::SendRawTo(unsigned int connection, const std::vector<unsigned char>& bytes)
{
    // _Client takes 0 to mean the newest connection; here 0 names no connection, so it is turned
    // away first.
    const ClientPtr client = connection ? _Client(connection) : ClientPtr();
    return client && _Write(*client, bytes.data(), bytes.size(), -1);
}

void CSimSensor::DropClient()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The emulator thread sees the end of each connection and lets it go.
    for (const ClientPtr& client : m_clients)
        shutdown(client->socket, SHUT_RDWR);
}

std::vector<SSimFrame> CSimSensor::Frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

// Counts the frames recorded since the last ClearFrames, including those that came before the
// call. A frame is recorded before it is answered, so a true result does not mean the answer has
// been sent.
bool CSimSensor::WaitForFrames(size_t count, unsigned int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_frames.size() >= count; });
}

void CSimSensor::ClearFrames()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.clear();
}

void CSimSensor::_Serve()
{
    std::vector<pollfd> watched;
    std::vector<ClientPtr> clients;
    while (!m_stopping)
    {
        {
            // The copied pointers keep each socket open during the poll and the reads, even when a
            // client is dropped from m_clients meanwhile.
            std::lock_guard<std::mutex> guard(m_lock);
            clients = m_clients;
        }
        // The order is fixed: the wake descriptor is entry 0, the listener entry 1, and client i
        // entry i + 2.
        watched.assign({{m_wakeFd, POLLIN, 0}, {m_listenSocket, POLLIN, 0}});
        for (const ClientPtr& client : clients)
            watched.push_back({client->socket, POLLIN, 0});
        const int ready = poll(watched.data(), watched.size(), -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (watched[0].revents & POLLIN))
            break;
        // Clients are read before a new one is accepted, so requests that have already arrived are
        // handled before the accept may replace their connection. Any event leads to a read, as
        // hang-ups and errors show up there.
        for (size_t i = 0; i < clients.size() && !m_stopping; ++i)
            if (watched[i + 2].revents && !_ReadClient(*clients[i]))
                _CloseClients(clients[i].get(), "client disconnected");
        if (watched[1].revents & POLLIN)
            _Accept();
    }
}

void CSimSensor::_Accept()
{
    sockaddr_in peer;
    socklen_t length = sizeof(peer);
    const int accepted = accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (accepted < 0)
        return;
    int noDelay = 1;
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    // Must come before the new client joins the list, since a null first argument closes all
    // clients in it.
    if (!m_multiClient)
        _CloseClients(nullptr, "client replaced");
    char peerText[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
    const ClientPtr client = std::make_shared<SClient>();
    client->socket = accepted;
    size_t connected = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Numbers start at 1, which leaves 0 free to mean no particular connection.
        client->number = ++m_connections;
        m_clients.push_back(client);
        connected = m_clients.size();
    }
    m_changed.notify_all();
    _Event(std::string("client connected from ") + peerText + ":" + std::to_string(ntohs(peer.sin_port)) +
           (m_multiClient ? " (connection " + std::to_string(client->number) + ", " + std::to_string(connected) +
                                " connected)"
                          : std::string()));
}

bool CSimSensor::_ReadClient(SClient& client)
{
    unsigned char chunk[kReadChunk];
    // Takes at most one chunk per round; poll reports the socket again while bytes are left, so
    // one busy client does not shut out the others.
    const ssize_t count = recv(client.socket, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (count <= 0)
        return false;
    client.inbox.insert(client.inbox.end(), chunk, chunk + count);
    _CutFrames(client);
    return true;
}

// Cuts the complete frames out of the inbox and dispatches each. TCP keeps no frame boundaries, so
// one read may hold several frames or only part of one; an unfinished frame stays in the inbox for
// the next read.
void CSimSensor::_CutFrames(SClient& client)
{
    std::vector<unsigned char>& inbox = client.inbox;
    size_t position = 0;
    while (inbox.size() - position >= g_nKtFrameHeaderSize)
    {
        const unsigned char* start = inbox.data() + position;
        // Without a head tag here the scan moves on one byte: after three stray bytes the frame is
        // found at position 3.
        if (memcmp(start, g_szKtFrameHeadTag, 4) != 0)
        {
            ++position;
            continue;
        }
        CKtByteReader reader(start, inbox.size() - position);
        uint32_t payloadLength = 0;
        reader.PeekAt(g_nKtFrameLengthOffset, payloadLength);
        // Added in 64 bits, as a length field near the 32-bit maximum would otherwise wrap to a
        // small number and pass the limit below.
        const uint64_t frameLength = uint64_t(payloadLength) + g_nKtFrameOverhead;
        if (frameLength > g_nKtMaxPacketBytes)
        {
            // Such a frame is not waited for. After the shutdown the next read sees the end of the
            // connection, and the serve loop removes the client.
            inbox.clear();
            shutdown(client.socket, SHUT_RDWR);
            return;
        }
        if (!reader.Has(frameLength))
            break;
        SSimFrame frame;
        void* payload = nullptr;
        int parsedLength = 0;
        if (!m_parser->ParseData(const_cast<unsigned char*>(start), static_cast<int>(frameLength), &frame.command,
                                 &payload, &parsedLength))
        {
            // Steps over one byte, not the claimed length, so that a good frame starting inside
            // the rejected bytes is still found.
            ++position;
            continue;
        }
        const unsigned char* payloadBytes = static_cast<const unsigned char*>(payload);
        frame.payload.assign(payloadBytes, payloadBytes + parsedLength);
        frame.bytes.assign(start, start + frameLength);
        frame.connection = client.number;
        position += static_cast<size_t>(frameLength);
        _Dispatch(frame);
        if (m_stopping)
            return;
    }
    // Erased once after the loop, since each erase moves all the bytes behind it.
    inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(position));
}

void CSimSensor::_Dispatch(const SSimFrame& request)
{
    // The handler is copied under the lock and called without it, so it may call methods that take
    // m_lock, such as SetScript or Answer.
    SimHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(request);
        auto found = m_handlers.find(_Key(request.command.group, request.command.item, request.command.action));
        if (found != m_handlers.end())
            handler = found->second;
    }
    m_changed.notify_all();
    _Event(Describe(request.command));
    // A handler takes over the whole answer; no script is used for that request. While it runs, no
    // connection is read.
    if (handler)
        handler(*this, request);
    else
        Answer(request, TakeScript(request));
}

// Removes one client, or all when which is null. Only the call that takes a client off the list
// goes on to report it, so the hooks run once per connection even if two threads close it. Events
// and hooks run without m_lock.
void CSimSensor::_CloseClients(const SClient* which, const char* why)
{
    std::vector<ClientPtr> closed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_clients.begin(); it != m_clients.end();)
        {
            if (which && it->get() != which)
            {
                ++it;
                continue;
            }
            closed.push_back(*it);
            it = m_clients.erase(it);
        }
    }
    if (closed.empty())
        return;
    // Writers still holding a connection fail at once; its socket closes with the last holder.
    for (const ClientPtr& client : closed)
        shutdown(client->socket, SHUT_RDWR);
    m_changed.notify_all();
    for (const ClientPtr& client : closed)
    {
        if (why)
            _Event(m_multiClient ? std::string(why) + " (connection " + std::to_string(client->number) + ")" : why);
        std::lock_guard<std::mutex> guard(m_hookLock);
        for (const auto& hook : m_hooks)
            hook.second(client->number);
    }
}

CSimSensor::ClientPtr CSimSensor::_Client(unsigned int connection) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_clients.empty())
        return ClientPtr();
    // _Accept appends, so the last entry is the newest connection.
    if (connection == 0)
        return m_clients.back();
    for (const ClientPtr& client : m_clients)
        if (client->number == connection)
            return client;
    return ClientPtr();
}

// Writes the buffer under the connection's write lock, so that frames from different threads do
// not mix. A limit of 0 or more cuts the data and then ends the connection: with length 100 and
// limit 30, 30 bytes go out; with limit 200, all 100 do. Either way the result is false.
bool CSimSensor::_Write(SClient& target, const unsigned char* data, size_t length, int64_t limit)
{
    std::lock_guard<std::mutex> writing(target.writeLock);
    const int client = target.socket;
    const bool drop = limit >= 0;
    size_t remaining = drop ? std::min<size_t>(length, static_cast<size_t>(limit)) : length;
    bool written = true;
    while (remaining > 0 && !m_stopping)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t count = send(client, data, remaining, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The socket is full: wait until it takes more, looking at the stop flag meanwhile.
            pollfd writable = {client, POLLOUT, 0};
            poll(&writable, 1, kWritePollMs);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            written = false;
            break;
        }
        data += count;
        remaining -= static_cast<size_t>(count);
    }
    if (drop)
    {
        // The emulator thread sees the end of the connection and closes the socket.
        shutdown(client, SHUT_RDWR);
        return false;
    }
    // A stop leaves the loop with written still true, so the bytes left over decide.
    return written && remaining == 0;
}

bool CSimSensor::_WriteAll(const unsigned char* data, size_t length)
{
    // Kept per thread, so that a stream sending through here every frame allocates nothing.
    thread_local std::vector<ClientPtr> targets;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        targets.assign(m_clients.begin(), m_clients.end());
    }
    bool written = !targets.empty();
    // _Write stands first in the condition: a failure on one client must not skip the write to the
    // next ones. Clients are served in turn, so a slow one delays those after it.
    for (const ClientPtr& client : targets)
        written = _Write(*client, data, length, -1) && written;
    // Drops the references but keeps the storage; held on to, they would keep closed connections'
    // sockets open until this thread's next send.
    targets.clear();
    return written;
}

bool CSimSensor::_AwaitClient(unsigned int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !m_clients.empty() || m_stopping; });
    return !m_stopping && !m_clients.empty();
}

// True when the full time has passed, false as soon as the sensor stops. Other notifications on
// m_changed do not shorten the pause.
bool CSimSensor::_Pause(unsigned int ms)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return !m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_stopping.load(); });
}

void CSimSensor::_Event(const std::string& line)
{
    // Copied so that the sink runs without m_lock and may call back into the sensor.
    SimEventSink sink;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        sink = m_sink;
    }
    if (sink)
        sink(line);
}
