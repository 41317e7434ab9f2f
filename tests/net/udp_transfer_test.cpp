/*
 * Drives the UDP transfer against plain sockets on the loopback interface and checks what it
 * sends, what it delivers and when it refuses. Tests that put datagrams on the network run their
 * body inside a network namespace of their own and are skipped where none can be had. The usual
 * path is SetOption, Connect, a send that a bound socket receives, and an answer to the sender
 * address seen there. Answers come back through a notify that records them under a lock for the
 * test thread to wait on.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "KtUDPTransfer.h"
#include "net/KtUDPTransferImpl.h"
#include "support/TestNetNamespace.h"

namespace
{
// Passed as the last argument of SetOption to ask for a socket without local binding, and so
// without delivery of incoming datagrams. The tests that want answers pass 0 instead.
const unsigned int kNoBind = 0xFFFFFFFF;
const std::chrono::seconds kDeliveryWait(5);

// Describes the loopback interface by hand. The structure is zeroed first so that fields not set
// here have a known value. Address and mask are stored byte by byte in network order, and the mask
// leaves the last three bytes to the host part.
SKtNetCardInfo LoopbackCard()
{
    SKtNetCardInfo card;
    memset(&card, 0, sizeof(card));
    strcpy(card.name, "lo");
    const unsigned char ip[4] = {127, 0, 0, 1};
    const unsigned char mask[4] = {255, 0, 0, 0};
    memcpy(card.ip, ip, 4);
    memcpy(card.mask, mask, 4);
    return card;
}

// Collects what a transfer delivers.
class CCollectingNotify : public IKtUDPTransferNotify
{
public:
    // Copies of everything worth checking, because the pointers and references given to the
    // callback are only known to hold during the call.
    struct SDatagram
    {
        std::string data;
        std::string senderIp;
        unsigned int senderPort;
        std::string cardName;
        bool replyZeroed;
    };

    void OnReceiveMsg(const unsigned char* data, int length, SKtHostInfo& host, SKtNetCardInfo& card,
                      SKtReplyMsg& reply) override
    {
        SDatagram datagram;
        // Uses the given length and not a terminator, so zero bytes inside a datagram are kept.
        datagram.data.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        datagram.senderIp = host.ip;
        datagram.senderPort = host.port;
        datagram.cardName = card.name;
        const SKtReplyMsg zero = {};
        // Compares the whole reply structure bytewise with a zeroed one, to show that the callback
        // starts with no reply filled in.
        datagram.replyZeroed = memcmp(&reply, &zero, sizeof(reply)) == 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_datagrams.push_back(datagram);
        m_arrived.notify_all();
    }

    // Waits until count datagrams have arrived or the wait gives up; returns them.
    std::vector<SDatagram> WaitFor(size_t count, std::chrono::milliseconds wait)
    {
        // The list is returned even when the time runs out, so callers check its size before
        // indexing. It is never cleared: counts include datagrams from earlier steps of the same
        // test.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, wait, [&] { return m_datagrams.size() >= count; });
        return m_datagrams;
    }

private:
    std::mutex m_mutex; // guards m_datagrams
    std::condition_variable m_arrived;
    std::vector<SDatagram> m_datagrams;
};

// A UDP socket bound to address:port in the calling thread's namespace.
int BoundSocket(const char* address, unsigned short port)
{
    // The caller owns the descriptor and closes it. A failed bind is reported with EXPECT because
    // ASSERT can't be used in a function that returns a value.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int enable = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
    // Makes the kernel attach the destination address to each datagram, which ReceiveOne reads to
    // tell a broadcast from a unicast.
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &enable, sizeof(enable));
    sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local))) << address;
    return fd;
}

// The sender doubles as the return address: answering to it reaches the socket the transfer sent
// from, whatever port that has.
struct SReceived
{
    std::string data;
    sockaddr_in sender;
    std::string destination; // where the datagram was addressed
};

// Receives one datagram within a few seconds; false when none came.
bool ReceiveOne(int fd, SReceived& out)
{
    // Waits at most 5000 ms. poll returns 0 on timeout and 1 when the single descriptor is ready,
    // so recvmsg isn't left blocking on an empty socket.
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, 5000) != 1)
        return false;
    char buffer[4096];
    char control[256];
    iovec vector = {buffer, sizeof(buffer)};
    msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_name = &out.sender;
    // recvmsg needs the room available for the address and the control data on entry and
    // overwrites both with the sizes used, so they are set for each call.
    message.msg_namelen = sizeof(out.sender);
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(fd, &message, 0);
    if (received < 0)
        return false;
    out.data.assign(buffer, static_cast<size_t>(received));
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
    {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info;
            // Copied out because control data carries no promise of suitable alignment for the
            // structure.
            memcpy(&info, CMSG_DATA(header), sizeof(info));
            char text[INET_ADDRSTRLEN];
            // ipi_addr is the destination in the datagram's header, so a broadcast shows the
            // broadcast address here and not the interface's own.
            inet_ntop(AF_INET, &info.ipi_addr, text, sizeof(text));
            out.destination = text;
        }
    }
    return true;
}

void SendTo(int fd, const sockaddr_in& destination, const std::string& data)
{
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
}

// Nothing is sent here, so no namespace is needed. Each refusal has its own cause: first no port
// has been set, then the options are there but no socket is open.
TEST(UdpTransferTest, RefusesToSendBeforeOptionsAndConnection)
{
    IKtUDPTransfer* transfer = nullptr;
    ASSERT_TRUE(KtCreateUDPTransfer(IKtUDPTransfer::eUDPBroadcast, &transfer, false));
    EXPECT_FALSE(KtCreateUDPTransfer(IKtUDPTransfer::eUDPBroadcast, nullptr, false));
    unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(transfer->SendData(data, sizeof(data)));             // port 0
    EXPECT_FALSE(transfer->SendData("127.0.0.1", data, sizeof(data)));
    ASSERT_TRUE(transfer->SetOption(LoopbackCard(), 40000, kNoBind));
    EXPECT_FALSE(transfer->SendData(data, sizeof(data)));             // no socket
    EXPECT_FALSE(transfer->IsBindLocalNetWork());
    // Disconnecting something never connected succeeds, and doing it again does too.
    EXPECT_TRUE(transfer->DisConnect());
    EXPECT_TRUE(transfer->DisConnect());
    KtSafeRelease(&transfer);
}

TEST(UdpTransferTest, BroadcastsToTheInterfaceBroadcastAddress)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    // The sockets are created inside the body, since a socket belongs to the namespace its thread
    // is in when it is created.
    ns.Run([] {
        // Bound before the send, so the kernel can queue the datagram until ReceiveOne asks for
        // it.
        const int listener = BoundSocket("127.255.255.255", 47001);
        IKtUDPTransfer* transfer = nullptr;
        ASSERT_TRUE(KtCreateUDPTransfer(IKtUDPTransfer::eUDPBroadcast, &transfer, false));
        ASSERT_TRUE(transfer->SetOption(LoopbackCard(), 47001, kNoBind));
        // No notify is needed for a transfer that only sends.
        ASSERT_TRUE(transfer->Connect(nullptr));
        unsigned char data[] = "to everyone";
        // sizeof counts the closing zero, so 12 bytes travel for 11 characters; the comparison
        // below builds its string with the same size.
        EXPECT_TRUE(transfer->SendData(data, sizeof(data)));
        SReceived received;
        ASSERT_TRUE(ReceiveOne(listener, received));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), sizeof(data)), received.data);
        EXPECT_EQ("127.255.255.255", received.destination);
        KtSafeRelease(&transfer);
        close(listener);
    });
}

TEST(UdpTransferTest, WithoutBroadcastTypeABroadcastIsRefused)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([] {
        IKtUDPTransfer* transfer = nullptr;
        // Type 0 leaves out the broadcast type, so the socket isn't given the right to broadcast.
        ASSERT_TRUE(KtCreateUDPTransfer(static_cast<IKtUDPTransfer::EKtUDPType>(0), &transfer, false));
        ASSERT_TRUE(transfer->SetOption(LoopbackCard(), 47002, kNoBind));
        ASSERT_TRUE(transfer->Connect(nullptr));
        unsigned char data[] = "x";
        EXPECT_FALSE(transfer->SendData(data, sizeof(data))); // 127.255.255.255 needs SO_BROADCAST
        // The same socket can still send to a single host. No listener is needed, as a UDP send
        // doesn't wait for the other side.
        EXPECT_TRUE(transfer->SendData("127.0.0.1", data, sizeof(data)));
        KtSafeRelease(&transfer);
    });
}

TEST(UdpTransferTest, DeliversAnswersWithTheirSenderOnTheReceiveThread)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([] {
        const int server = BoundSocket("127.0.0.7", 47003);
        CCollectingNotify notify;
        // Uses the concrete class, through its own CreateInstance, for the IsConnect checks below.
        CKtUDPTransfer* transfer = nullptr;
        ASSERT_TRUE(CKtUDPTransfer::CreateInstance(IKtUDPTransfer::eUDPBroadcast, &transfer));
        ASSERT_TRUE(transfer->SetOption(LoopbackCard(), 47003, 0));
        ASSERT_TRUE(transfer->Connect(&notify));
        EXPECT_TRUE(transfer->IsConnect());
        EXPECT_TRUE(transfer->IsBindLocalNetWork());
        // A second Connect on an open transfer fails. The deliveries further down show that the
        // refused call leaves the first connection working.
        EXPECT_FALSE(transfer->Connect(&notify)); // already open

        unsigned char hello[] = {'h', 'i'};
        // Besides testing the send, this gives the server the transfer's address and port, which
        // the answers below go to.
        ASSERT_TRUE(transfer->SendData("127.0.0.7", hello, sizeof(hello)));
        SReceived request;
        ASSERT_TRUE(ReceiveOne(server, request));
        EXPECT_EQ("hi", request.data);

        // An empty datagram is passed over; one above 1500 bytes is cut to 1500.
        SendTo(server, request.sender, "");
        SendTo(server, request.sender, "first answer");
        SendTo(server, request.sender, std::string(2000, 'z'));
        const std::vector<CCollectingNotify::SDatagram> got = notify.WaitFor(2, std::chrono::milliseconds(kDeliveryWait));
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ("first answer", got[0].data);
        EXPECT_EQ(std::string(1500, 'z'), got[1].data);
        EXPECT_EQ("127.0.0.7", got[0].senderIp);
        // The port is handed over in network byte order, without conversion. On a little-endian
        // machine 47003, or 0xB79B, shows up as 0x9BB7, which is 39863.
        EXPECT_EQ(static_cast<unsigned int>(htons(47003)), got[0].senderPort); // as it arrives
        EXPECT_EQ("lo", got[0].cardName);
        EXPECT_TRUE(got[0].replyZeroed);

        EXPECT_TRUE(transfer->DisConnect());
        EXPECT_FALSE(transfer->IsConnect());
        EXPECT_FALSE(transfer->IsBindLocalNetWork());
        // Repeating the disconnect after a real connection succeeds as well.
        EXPECT_TRUE(transfer->DisConnect());
        KtSafeRelease(&transfer);
        close(server);
    });
}

TEST(UdpTransferTest, OptionsStayWhileOpenAndApplyAfterReconnecting)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([] {
        const int first = BoundSocket("127.0.0.8", 47004);
        const int second = BoundSocket("127.0.0.8", 47005);
        CCollectingNotify notify;
        IKtUDPTransfer* transfer = nullptr;
        ASSERT_TRUE(KtCreateUDPTransfer(IKtUDPTransfer::eUDPBroadcast, &transfer, false));
        ASSERT_TRUE(transfer->SetOption(LoopbackCard(), 47004, 0));
        ASSERT_TRUE(transfer->Connect(&notify));
        // Options are refused while the socket is open, and the receive on the first server socket
        // below proves that the old port still applies.
        EXPECT_FALSE(transfer->SetOption(LoopbackCard(), 47005, 0));
        unsigned char data[] = {'a'};
        ASSERT_TRUE(transfer->SendData("127.0.0.8", data, sizeof(data)));
        SReceived received;
        EXPECT_TRUE(ReceiveOne(first, received)); // still the first port

        transfer->ResetNetCardInfo(); // pauses and resumes the receive thread
        // Goes to the sender address recorded before the pause, so the transfer must still be
        // listening on the same port after it.
        SendTo(first, received.sender, "after pause");
        EXPECT_EQ(1u, notify.WaitFor(1, std::chrono::milliseconds(kDeliveryWait)).size());

        // Closing comes before the new options, because SetOption would be refused again
        // otherwise.
        EXPECT_TRUE(transfer->DisConnect());
        ASSERT_TRUE(transfer->SetOption(LoopbackCard(), 47005, 0));
        ASSERT_TRUE(transfer->Connect(&notify));
        ASSERT_TRUE(transfer->SendData("127.0.0.8", data, sizeof(data)));
        // Refills received with the sender of the new connection, so the next answer goes to the
        // socket that is open now.
        EXPECT_TRUE(ReceiveOne(second, received));
        SendTo(second, received.sender, "again");
        // Waits for two because the notify still holds the datagram from before the reconnect; the
        // new one is at index 1.
        const std::vector<CCollectingNotify::SDatagram> got = notify.WaitFor(2, std::chrono::milliseconds(kDeliveryWait));
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ("again", got[1].data);
        KtSafeRelease(&transfer);
        close(first);
        close(second);
    });
}

TEST(UdpTransferTest, WithoutBindOptionNothingIsReceived)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([] {
        const int server = BoundSocket("127.0.0.9", 47006);
        CCollectingNotify notify;
        IKtUDPTransfer* transfer = nullptr;
        ASSERT_TRUE(KtCreateUDPTransfer(IKtUDPTransfer::eUDPBroadcast, &transfer, false));
        // Only this option differs from the tests that do get answers; the notify is registered
        // all the same.
        ASSERT_TRUE(transfer->SetOption(LoopbackCard(), 47006, kNoBind));
        ASSERT_TRUE(transfer->Connect(&notify));
        EXPECT_FALSE(transfer->IsBindLocalNetWork());
        unsigned char data[] = {'q'};
        ASSERT_TRUE(transfer->SendData("127.0.0.9", data, sizeof(data)));
        SReceived request;
        ASSERT_TRUE(ReceiveOne(server, request));
        // The bound server still gets the request and can answer, so the silence that follows
        // can't be blamed on a failed send.
        SendTo(server, request.sender, "unheard");
        // The answer reaches the socket, but no thread hands it on.
        EXPECT_TRUE(notify.WaitFor(1, std::chrono::milliseconds(300)).empty());
        KtSafeRelease(&transfer);
        close(server);
    });
}
}
