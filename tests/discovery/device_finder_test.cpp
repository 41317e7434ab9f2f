/*
 * Checks the UDP search for sensors at three levels: the request frame that is sent, the parsing
 * of one reply datagram, and whole searches against simulated sensors. The parsing tests build
 * replies by hand or with the simulator and hand them straight to ParseReply, so they need no
 * network. The search tests run inside a network namespace and let SearchDevice broadcast to
 * responders on loopback addresses. SearchDevice returns when the search is over, so a test reads
 * what the notify object collected right after the call. The timing tests together show that
 * answers prolong a search, but not without limit.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/KtUDPDeviceFinder.h"
#include "support/TestNetNamespace.h"
#include "tools/sim/lib/SimDiscoveryResponder.h"

namespace
{
// Collects the descriptions a finder reports.
class CRecordingFinderNotify : public IKtDeviceFinderNotify
{
public:
    void OnBeginSearch() override {}
    // Keeps a copy of the record, so the list does not depend on how long the finder's own record
    // lives. Repeated answers are kept too, which lets the tests count them.
    void OnFindNewDevice(SKtNLTavixDeviceInfoEx* info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_found.push_back(*info);
    }
    void OnEndSearch(unsigned int) override {}

    std::vector<SKtNLTavixDeviceInfoEx> Found()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_found;
    }

private:
    std::mutex m_mutex; // guards m_found
    std::vector<SKtNLTavixDeviceInfoEx> m_found;
};

// Each test gets its own finder. That matters for the GUIDs, which a finder keeps from one search
// to the next.
class DeviceFinderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CKtUDPDeviceFinder::CreateInstance(&m_finder)); }
    void TearDown() override { KtSafeRelease(&m_finder); }

    // A reply frame with payload as given.
    static std::vector<unsigned char> Frame(const std::vector<unsigned char>& payload)
    {
        // A reply has the group and item of the request but action 6 instead of 2. AppendFrame
        // adds 24 bytes around the payload, so a full payload of 602 bytes makes a datagram of
        // 626.
        SKtCommand command;
        command.group = 9;
        command.item = 1;
        command.action = 6;
        std::vector<unsigned char> frame;
        CKtPackageParser::AppendFrame(command, payload.data(), static_cast<unsigned int>(payload.size()), frame);
        return frame;
    }

    CKtUDPDeviceFinder* m_finder = nullptr;
};

TEST_F(DeviceFinderTest, RequestIsOneFrameOfTheSearchCommand)
{
    const std::vector<unsigned char>& request = m_finder->GetRequestFrame();
    ASSERT_EQ(47u, request.size());
    CKtPackageParser* parser = nullptr;
    ASSERT_TRUE(CKtPackageParser::CreateInstance(&parser));
    std::vector<unsigned char> copy = request;
    SKtCommand command;
    void* payload = nullptr;
    int payloadLength = 0;
    ASSERT_EQ(1, parser->ParseData(copy.data(), static_cast<int>(copy.size()), &command, &payload, &payloadLength));
    EXPECT_EQ(9u, command.group);
    EXPECT_EQ(1u, command.item);
    EXPECT_EQ(2u, command.action);
    // The payload is 22 characters of text and the closing NUL, which the comparison below
    // includes. With 24 bytes of framing that makes the 47 bytes checked above.
    ASSERT_EQ(23, payloadLength);
    EXPECT_EQ(0, memcmp(payload, "{\"Request\":\"ServerIP\"}", 23));
    KtSafeRelease(&parser);
}

TEST_F(DeviceFinderTest, ReplyFieldsLandInTheDescription)
{
    SSimDiscoveryIdentity identity;
    identity.deviceId = "DEV-42";
    identity.name = "left eye";
    identity.info = "cell 3";
    identity.ip = "198.18.1.2";
    identity.mac = "02:00:5e:00:00:2a";
    identity.name2 = "second";
    identity.ip2 = "198.18.2.2";
    identity.mac2 = "02:00:5e:00:00:2b";
    identity.protocolVersion = 4;
    identity.hardwareFlags = 0x135;
    const std::vector<unsigned char> reply = CSimDiscoveryResponder::BuildReply(identity, 77);

    SKtNLTavixDeviceInfoEx record;
    // The non-zero pattern exposes any checked member that ParseReply leaves untouched. The test
    // supplies nothing for guid, version, enumerated and reserved, and they must still come back
    // cleared.
    memset(&record, 0xAB, sizeof(record));
    ASSERT_TRUE(m_finder->ParseReply(reply.data(), static_cast<int>(reply.size()), record));
    EXPECT_EQ(736u, record.size);
    EXPECT_EQ(1u, record.deviceType);
    EXPECT_STREQ("DEV-42", record.deviceId);
    EXPECT_STREQ("left eye", record.name);
    EXPECT_STREQ("cell 3", record.info);
    EXPECT_STREQ("198.18.1.2", record.ip);
    EXPECT_STREQ("02:00:5e:00:00:2a", record.mac);
    EXPECT_STREQ("second", record.name2);
    EXPECT_STREQ("198.18.2.2", record.ip2);
    EXPECT_STREQ("02:00:5e:00:00:2b", record.mac2);
    EXPECT_EQ(4u, record.protocolVersion);
    EXPECT_EQ(0x135u, record.hardwareFlags);
    EXPECT_EQ(2048u, record.resolution.width); // code 0x30
    EXPECT_EQ(1520u, record.resolution.height);
    EXPECT_EQ(0, record.enumerated);
    EXPECT_STREQ("", record.guid);
    EXPECT_STREQ("", record.version);
    for (unsigned char byte : record.reserved)
        ASSERT_EQ(0, byte);
}

// The reply is laid out by hand at the offsets a sensor uses, not through the finder's
// own field table, so that a wrong offset or width in that table shows here.
TEST_F(DeviceFinderTest, ReplyIsReadAtTheSensorsOffsets)
{
    struct SField
    {
        unsigned int offset;
        unsigned int width;
        const char* text;
        size_t recordOffset;
    };
    const SField fields[] = {
        {4, 64, "ID-0123456789", offsetof(SKtNLTavixDeviceInfoEx, deviceId)},
        {68, 64, "name text", offsetof(SKtNLTavixDeviceInfoEx, name)},
        {132, 256, "info text", offsetof(SKtNLTavixDeviceInfoEx, info)},
        {464, 16, "198.18.9.10", offsetof(SKtNLTavixDeviceInfoEx, ip)},
        {480, 18, "02:00:5e:10:20:30", offsetof(SKtNLTavixDeviceInfoEx, mac)},
        {504, 64, "name two", offsetof(SKtNLTavixDeviceInfoEx, name2)},
        {568, 16, "198.18.9.11", offsetof(SKtNLTavixDeviceInfoEx, ip2)},
        {584, 18, "02:00:5e:10:20:31", offsetof(SKtNLTavixDeviceInfoEx, mac2)},
    };
    // Bytes the finder must not read are set, so that a field that starts or ends in the
    // wrong place picks them up.
    std::vector<unsigned char> payload(602, '#');
    // The '#' bytes remain in the gaps at 0 to 3, 388 to 459, and 498 to 499. The info text, for
    // example, ends at 132 + 256 = 388, and the protocol version only starts at 460. Each field is
    // cleared over its full width first, so that its text ends in a NUL.
    for (const SField& field : fields)
    {
        memset(&payload[field.offset], 0, field.width);
        memcpy(&payload[field.offset], field.text, strlen(field.text));
    }
    const uint32_t protocolVersion = 5;
    const uint32_t hardwareFlags = 0x142;
    memcpy(&payload[460], &protocolVersion, 4);
    memcpy(&payload[500], &hardwareFlags, 4);

    SKtNLTavixDeviceInfoEx record;
    // The temporary frame lives until the end of the full expression, so its data pointer holds
    // for the whole call. The 24 is the framing around the payload.
    ASSERT_TRUE(m_finder->ParseReply(Frame(payload).data(), static_cast<int>(payload.size() + 24), record));
    for (const SField& field : fields)
        EXPECT_STREQ(field.text, reinterpret_cast<const char*>(&record) + field.recordOffset)
            << "field at " << field.offset;
    EXPECT_EQ(5u, record.protocolVersion);
    EXPECT_EQ(0x142u, record.hardwareFlags);
    EXPECT_EQ(1536u, record.resolution.width);
    EXPECT_EQ(2048u, record.resolution.height);
}

TEST_F(DeviceFinderTest, ResolutionFollowsTheCodeInTheHardwareFlags)
{
    struct SCase
    {
        unsigned int flags;
        unsigned int width;
        unsigned int height;
    };
    // Bits 4 to 7 of the flags select the resolution and the other bits are ignored: 0x21 counts
    // as 0x20, 0x35 as 0x30 and 0xF50 as 0x50. The codes 0x70 and 0x00 have no size and give 0 by
    // 0, but the reply is still accepted.
    const SCase cases[] = {{0x10, 1280, 960}, {0x21, 960, 1280}, {0x35, 2048, 1520}, {0x40, 1536, 2048},
                           {0xF50, 4096, 3040}, {0x70, 0, 0}, {0x00, 0, 0}};
    for (const SCase& c : cases)
    {
        SSimDiscoveryIdentity identity;
        identity.hardwareFlags = c.flags;
        const std::vector<unsigned char> reply = CSimDiscoveryResponder::BuildReply(identity, 1);
        SKtNLTavixDeviceInfoEx record;
        ASSERT_TRUE(m_finder->ParseReply(reply.data(), static_cast<int>(reply.size()), record));
        EXPECT_EQ(c.width, record.resolution.width) << std::hex << c.flags;
        EXPECT_EQ(c.height, record.resolution.height) << std::hex << c.flags;
    }
}

TEST_F(DeviceFinderTest, RefusesDatagramsThatAreNotFullReplies)
{
    std::vector<unsigned char> notAFrame(700, 'x');
    std::vector<unsigned char> cutFrame = Frame(std::vector<unsigned char>(602, 0));
    cutFrame.resize(300);
    // A payload of 601 bytes is one short of the smallest accepted. The 700 bytes of text are
    // longer than a full reply, so length alone does not let a datagram in, and cutFrame begins as
    // a valid frame but ends early.
    const std::vector<unsigned char> cases[] = {
        Frame(std::vector<unsigned char>(100, 0)),
        Frame(std::vector<unsigned char>(601, 0)),
        Frame({}),
        notAFrame,
        cutFrame,
    };
    for (const std::vector<unsigned char>& datagram : cases)
    {
        SKtNLTavixDeviceInfoEx record;
        EXPECT_FALSE(m_finder->ParseReply(datagram.data(), static_cast<int>(datagram.size()), record))
            << datagram.size();
    }
    SKtNLTavixDeviceInfoEx record;
    EXPECT_FALSE(m_finder->ParseReply(nullptr, 0, record));
    // This is the other side of the limit: 602 zero bytes are enough, so empty fields are no
    // reason to refuse a reply.
    EXPECT_TRUE(m_finder->ParseReply(Frame(std::vector<unsigned char>(602, 0)).data(), 626, record));
}

TEST_F(DeviceFinderTest, TextFieldsWithoutTerminatorStayInsideTheirField)
{
    // Every text field filled to its full width with its own letter, no NUL anywhere;
    // the payload is exactly 602 bytes so the last field ends at the frame's tail.
    std::vector<unsigned char> payload(602, 0);
    char letter = 'A';
    // The finder's own table can serve here because the test is about lengths, not offsets. With a
    // letter for each field, text that ran on into its neighbour would show a foreign letter.
    for (const SKtDiscoveryTextField& field : g_aKtDiscoveryTextFields)
        memset(&payload[field.payloadOffset], letter++, field.width);
    const std::vector<unsigned char> frame = Frame(payload);
    // The datagram in a buffer of its exact size, so a read past it is caught.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[frame.size()]);
    memcpy(exact.get(), frame.data(), frame.size());

    SKtNLTavixDeviceInfoEx record;
    ASSERT_TRUE(m_finder->ParseReply(exact.get(), static_cast<int>(frame.size()), record));
    letter = 'A';
    for (const SKtDiscoveryTextField& field : g_aKtDiscoveryTextFields)
    {
        const char* text = reinterpret_cast<const char*>(&record) + field.recordOffset;
        // A field keeps width - 1 characters and its last byte becomes the NUL, so 16 equal
        // letters come back as 15.
        EXPECT_EQ(std::string(field.width - 1, letter), std::string(text)) << "field at " << field.payloadOffset;
        EXPECT_EQ(0, text[field.width - 1]);
        ++letter;
    }
}

TEST_F(DeviceFinderTest, NullNotifyReturnsAtOnce)
{
    m_finder->SearchDevice(nullptr);
    EXPECT_EQ(0u, m_finder->GetStatus());
}

TEST_F(DeviceFinderTest, SearchOnLoopbackFindsSensorsWithStableGuids)
{
    // In a namespace of its own the search cannot reach real sensors on the machine's network,
    // which would upset the counts. A fatal assertion in the lambda leaves the lambda only.
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        SSimDiscoveryConfig config;
        config.broadcastAddress = "127.255.255.255";
        config.listenAddress = "127.0.3.1";
        config.identity.mac = "02:00:00:00:03:01";
        config.identity.name = "first";
        CSimDiscoveryResponder first(config);
        config.listenAddress = "127.0.3.2";
        config.identity.mac = "02:00:00:00:03:02";
        config.identity.name = "second";
        config.identity.hardwareFlags = 0x50;
        config.repliesPerRequest = 2; // the same sensor answers twice
        CSimDiscoveryResponder second(config);
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(second.Start());

        CRecordingFinderNotify search1;
        m_finder->SearchDevice(&search1);
        CRecordingFinderNotify search2;
        m_finder->SearchDevice(&search2);

        const std::vector<SKtNLTavixDeviceInfoEx> found1 = search1.Found();
        const std::vector<SKtNLTavixDeviceInfoEx> found2 = search2.Found();
        // The first sensor answers once and the second twice. The finder reports each answer and
        // does not merge those of one sensor.
        ASSERT_EQ(3u, found1.size());
        ASSERT_EQ(3u, found2.size());
        std::string guidOf[2];
        for (const std::vector<SKtNLTavixDeviceInfoEx>* found : {&found1, &found2})
        {
            for (const SKtNLTavixDeviceInfoEx& record : *found)
            {
                const int which = std::string(record.ip) == "127.0.3.1" ? 0 : 1;
                EXPECT_STREQ(which == 0 ? "first" : "second", record.name);
                EXPECT_STREQ(which == 0 ? "02:00:00:00:03:01" : "02:00:00:00:03:02", record.mac);
                EXPECT_EQ(36u, strlen(record.guid));
                // The first record of a sensor sets its GUID and later ones are held against it,
                // both the repeated answer within a search and the records of the next search. The
                // length of 36 is the usual text form, 32 hex digits and 4 hyphens.
                if (guidOf[which].empty())
                    guidOf[which] = record.guid;
                EXPECT_EQ(guidOf[which], record.guid) << "same MAC, same finder: same GUID";
            }
        }
        EXPECT_NE(guidOf[0], guidOf[1]);

        // One broadcast request per search, from the loopback address, with one unique id.
        for (const CSimDiscoveryResponder* responder : {&first, &second})
        {
            const std::vector<SSimDiscoveryRequest> requests = responder->GetRequests();
            // Two searches were made, so each responder has seen two requests; sending its reply
            // twice adds none.
            ASSERT_EQ(2u, requests.size());
            for (const SSimDiscoveryRequest& request : requests)
            {
                EXPECT_EQ("127.0.0.1", request.senderIp);
                EXPECT_EQ("127.255.255.255", request.destinationIp);
            }
        }

        // A new finder gives the same sensor a new GUID.
        CKtUDPDeviceFinder* other = nullptr;
        // The MAC alone does not decide the GUID, so a host cannot use it to recognise a sensor
        // across finders.
        ASSERT_TRUE(CKtUDPDeviceFinder::CreateInstance(&other));
        CRecordingFinderNotify search3;
        other->SearchDevice(&search3);
        KtSafeRelease(&other);
        for (const SKtNLTavixDeviceInfoEx& record : search3.Found())
        {
            EXPECT_NE(guidOf[0], record.guid);
            EXPECT_NE(guidOf[1], record.guid);
        }
    });
}

TEST_F(DeviceFinderTest, AnswersThatKeepComingKeepTheSearchRunning)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        // Answers 0, 500, 1000 and 1500 ms after the request: a search that ended 800 ms
        // after it started would miss the last two.
        SSimDiscoveryConfig config;
        config.broadcastAddress = "127.255.255.255";
        config.listenAddress = "127.0.4.1";
        // The gaps of 500 ms are shorter than the 800 ms, so all four are seen if each answer
        // prolongs the search. They come from one sensor and still count as four.
        config.repliesPerRequest = 4;
        config.replyIntervalMs = 500;
        CSimDiscoveryResponder responder(config);
        ASSERT_TRUE(responder.Start());
        CRecordingFinderNotify notify;
        const auto started = std::chrono::steady_clock::now();
        m_finder->SearchDevice(&notify);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(4u, notify.Found().size());
        // The duration only goes into the test report; no check depends on it.
        RecordProperty("search_ms",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    });
}

TEST_F(DeviceFinderTest, SearchEndsWhileAnswersKeepComing)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        // An answer every 300 ms for 30 s: the search stops long before the last.
        SSimDiscoveryConfig config;
        config.broadcastAddress = "127.255.255.255";
        config.listenAddress = "127.0.4.2";
        config.repliesPerRequest = 100;
        config.replyIntervalMs = 300;
        CSimDiscoveryResponder responder(config);
        ASSERT_TRUE(responder.Start());
        CRecordingFinderNotify notify;
        m_finder->SearchDevice(&notify);
        EXPECT_GE(notify.Found().size(), 1u);
        // With 300 ms between answers the fiftieth would come after 49 * 300 = 14700 ms. Fewer
        // than 50 therefore means that the search has an end which further answers do not move.
        EXPECT_LT(notify.Found().size(), 50u);
    });
}

TEST_F(DeviceFinderTest, ShortRepliesAreDroppedButExtendTheSearch)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        // A plain socket that answers the request with three 100-byte replies, 500 ms apart,
        // then one full reply: the full one is only seen if the short ones kept the search alive.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int enable = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
        sockaddr_in local;
        memset(&local, 0, sizeof(local));
        local.sin_family = AF_INET;
        local.sin_port = htons(6679);
        inet_pton(AF_INET, "127.255.255.255", &local.sin_addr);
        // The socket is bound before the thread and the search start, so the request waits in its
        // buffer even if the thread is late to poll. A failed bind also returns while there is no
        // thread to join.
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)));
        // This socket is not bound, so the answers come from a port the system picks and not from
        // 6679. The finder has to accept them all the same.
        const int answer = socket(AF_INET, SOCK_DGRAM, 0);
        std::thread sensor([&] {
            pollfd wait = {fd, POLLIN, 0};
            // The limit of 5 s lets the thread end when no request arrives, so the join below does
            // not wait forever.
            if (poll(&wait, 1, 5000) != 1)
                return;
            unsigned char request[1500];
            sockaddr_in host;
            socklen_t hostLength = sizeof(host);
            if (recvfrom(fd, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&host), &hostLength) <= 0)
                return;
            const std::vector<unsigned char> shortReply = Frame(std::vector<unsigned char>(100, 0));
            SSimDiscoveryIdentity identity;
            identity.ip = "127.0.5.1";
            const std::vector<unsigned char> fullReply = CSimDiscoveryResponder::BuildReply(identity, 1);
            // The short replies go out at about 0, 500 and 1000 ms and the full one at 1500 ms,
            // well after a search without any extension would have ended.
            for (int i = 0; i < 3; ++i)
            {
                sendto(answer, shortReply.data(), shortReply.size(), 0, reinterpret_cast<sockaddr*>(&host),
                       sizeof(host));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            sendto(answer, fullReply.data(), fullReply.size(), 0, reinterpret_cast<sockaddr*>(&host), sizeof(host));
        });
        CRecordingFinderNotify notify;
        m_finder->SearchDevice(&notify);
        // The thread uses both sockets, so it has to finish before they are closed. Destroying a
        // std::thread that is still joinable would also terminate the program.
        sensor.join();
        close(fd);
        close(answer);
        const std::vector<SKtNLTavixDeviceInfoEx> found = notify.Found();
        // The single record is the full reply: the short ones prolonged the search without being
        // reported.
        ASSERT_EQ(1u, found.size());
        EXPECT_STREQ("127.0.5.1", found[0].ip);
    });
}

TEST_F(DeviceFinderTest, SearchWithoutSensorsEndsEmpty)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        // With no answer at all, the search has to end by its own time limit.
        CRecordingFinderNotify notify;
        m_finder->SearchDevice(&notify);
        EXPECT_TRUE(notify.Found().empty());
    });
}
}
