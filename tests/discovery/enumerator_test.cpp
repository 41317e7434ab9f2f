/*
 * Checks how a sensor search fills, replaces and clears the device list, and which requests it
 * sends. The fixture gives each test a new enumerator. The network tests start emulated responders
 * in private namespaces, run EnumTavixDevice in one of them, and compare copies of the list taken
 * with List. A search must run in the namespace whose interfaces it is to cover, while the list
 * can be read anywhere afterwards. One test works without a network and hands records to the
 * enumerator itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KtDeviceEnumrator.h"
#include "discovery/KtUDPTavixEnumrator.h"
#include "support/TestNetNamespace.h"
#include "tools/sim/lib/SimDiscoveryResponder.h"

namespace
{
class EnumeratorTest : public ::testing::Test
{
protected:
    // If creation fails, the fatal failure makes gtest skip the test body, so no test uses a null
    // enumerator. TearDown still runs and then releases a null pointer.
    void SetUp() override { ASSERT_TRUE(KtCreateTavixEnumrator(&m_enumerator)); }
    void TearDown() override { KtSafeRelease(&m_enumerator); }

    // Copies the current list, so that it can still be compared after a later search has replaced
    // it. EXPECT is used because ASSERT needs a function that returns void.
    std::vector<SKtNLTavixDeviceInfoEx> List()
    {
        std::vector<SKtNLTavixDeviceInfoEx> list;
        for (int i = 0; i < m_enumerator->GetDeviceCount(); ++i)
        {
            SKtNLTavixDeviceInfoEx info;
            EXPECT_TRUE(m_enumerator->GetDeviceInfo(i, info));
            list.push_back(info);
        }
        return list;
    }

    // Sets only what tells the sensors apart. Other settings keep their defaults, and a test that
    // needs more changes the returned copy, as with repliesPerRequest and hardwareFlags.
    static SSimDiscoveryConfig Sensor(const char* listen, const char* broadcast, const char* mac, const char* name)
    {
        SSimDiscoveryConfig config;
        config.listenAddress = listen;
        config.broadcastAddress = broadcast;
        config.identity.mac = mac;
        config.identity.name = name;
        return config;
    }

    IKtTavixDeviceEnumrator* m_enumerator = nullptr;
};

TEST_F(EnumeratorTest, CreationNeedsAnOutPointer)
{
    EXPECT_FALSE(KtCreateTavixEnumrator(nullptr));
}

TEST_F(EnumeratorTest, KeepsTheFirstDescriptionOfEachAddress)
{
    // The concrete class is needed here because the test calls OnFindNewDevice directly. This
    // instance is not the fixture's, so the test releases it itself.
    CKtUDPTavixEnumrator* enumerator = nullptr;
    ASSERT_TRUE(CKtUDPTavixEnumrator::CreateInstance(&enumerator));
    SKtNLTavixDeviceInfoEx info;
    // Zeroing makes enumerated start at 0, which gives the check after the first call its meaning.
    memset(&info, 0, sizeof(info));
    strcpy(info.ip, "198.18.30.1");
    strcpy(info.mac, "02:00:00:00:30:01");
    enumerator->OnFindNewDevice(&info);
    EXPECT_EQ(0, info.enumerated); // the caller's record is not changed
    strcpy(info.mac, "02:00:00:00:30:99"); // same address, another sensor
    enumerator->OnFindNewDevice(&info);
    // The mac still ends in 99, the one ignored together with the first address. With a new
    // address the record is accepted, so the address alone decides what counts as known. Four
    // calls thus leave two entries; the null one adds nothing.
    strcpy(info.ip, "198.18.30.2");
    enumerator->OnFindNewDevice(&info);
    enumerator->OnFindNewDevice(nullptr);

    ASSERT_EQ(2, enumerator->GetDeviceCount());
    SKtNLTavixDeviceInfoEx kept;
    ASSERT_TRUE(enumerator->GetDeviceInfo(0, kept));
    EXPECT_STREQ("198.18.30.1", kept.ip);
    EXPECT_STREQ("02:00:00:00:30:01", kept.mac);
    // The mark is set in the stored copy, while the caller's record stayed at 0.
    EXPECT_EQ(1, kept.enumerated);
    ASSERT_TRUE(enumerator->GetDeviceInfo(1, kept));
    EXPECT_STREQ("198.18.30.2", kept.ip);
    EXPECT_FALSE(enumerator->GetDeviceInfo(2, kept));
    KtSafeRelease(&enumerator);
}

TEST_F(EnumeratorTest, EmptyListRefusesEveryIndex)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    // No responder runs in this namespace, so the search finds nothing.
    ns.Run([&] { m_enumerator->EnumTavixDevice(); });
    EXPECT_EQ(0, m_enumerator->GetDeviceCount());
    SKtNLTavixDeviceInfoEx info;
    // A recognisable fill shows whether a refused call writes anything: all bytes must be the same
    // afterwards.
    memset(&info, 0x5A, sizeof(info));
    const SKtNLTavixDeviceInfoEx before = info;
    EXPECT_FALSE(m_enumerator->GetDeviceInfo(0, info));
    EXPECT_FALSE(m_enumerator->GetDeviceInfo(-1, info));
    EXPECT_EQ(0, memcmp(&before, &info, sizeof(info)));
}

TEST_F(EnumeratorTest, ListsEachSensorOnceAndKeepsGuidsAcrossSearches)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        SSimDiscoveryConfig twice = Sensor("127.0.6.1", "127.255.255.255", "02:00:00:00:06:01", "talkative");
        // The repeated reply must not add a second entry for the same sensor.
        twice.repliesPerRequest = 2;
        CSimDiscoveryResponder first(twice);
        CSimDiscoveryResponder second(Sensor("127.0.6.2", "127.255.255.255", "02:00:00:00:06:02", "quiet"));
        // A failed ASSERT leaves only the lambda. Nothing follows the Run call in this test, so
        // that ends the test as well.
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(second.Start());

        m_enumerator->EnumTavixDevice();
        const std::vector<SKtNLTavixDeviceInfoEx> list1 = List();
        ASSERT_EQ(2, static_cast<int>(list1.size()));
        m_enumerator->EnumTavixDevice();
        const std::vector<SKtNLTavixDeviceInfoEx> list2 = List();
        ASSERT_EQ(2u, list2.size()); // replaced, not appended

        for (const std::vector<SKtNLTavixDeviceInfoEx>* list : {&list1, &list2})
        {
            for (const SKtNLTavixDeviceInfoEx& info : *list)
            {
                EXPECT_EQ(1, info.enumerated);
                // The size is written as a number, so a change of the record's layout is noticed
                // even if the field still follows sizeof.
                EXPECT_EQ(736u, info.size);
                EXPECT_EQ(1u, info.deviceType);
                EXPECT_EQ(1280u, info.resolution.width);
                EXPECT_EQ(3u, info.protocolVersion);
            }
        }
        for (const SKtNLTavixDeviceInfoEx& info : list1)
        {
            bool seenAgain = false;
            for (const SKtNLTavixDeviceInfoEx& again : list2)
            {
                // Sensors are paired by mac, not by index, so the two searches may list them in a
                // different order.
                if (strcmp(info.mac, again.mac) == 0)
                {
                    seenAgain = true;
                    EXPECT_STREQ(info.guid, again.guid);
                }
            }
            EXPECT_TRUE(seenAgain) << info.mac;
        }
        EXPECT_STRNE(list1[0].ip, list1[1].ip);
        EXPECT_STRNE(list1[0].guid, list1[1].guid);

        m_enumerator->Clear();
        EXPECT_EQ(0, m_enumerator->GetDeviceCount());
    });
}

TEST_F(EnumeratorTest, SearchesEveryInterfaceOfTheHost)
{
    // The host's namespace has lo and two veth links, each to a namespace of its own
    // where one sensor answers; a third sensor answers on the host's loopback.
    CTestNetNamespace host;
    CTestNetNamespace cellA;
    CTestNetNamespace cellB;
    KT_SKIP_WITHOUT_NAMESPACE(host);
    ASSERT_TRUE(KtTestConnectVeth(host, "kte0", "198.18.21.1/24", cellA, "kte1", "198.18.21.2/24"));
    ASSERT_TRUE(KtTestConnectVeth(host, "kte2", "198.18.22.1/24", cellB, "kte3", "198.18.22.2/24"));

    // Declared outside the lambdas because each responder is started in one Run call and stopped
    // in a later one.
    std::unique_ptr<CSimDiscoveryResponder> sensorA;
    std::unique_ptr<CSimDiscoveryResponder> sensorB;
    std::unique_ptr<CSimDiscoveryResponder> sensorLo;
    bool started = true;
    cellA.Run([&] {
        SSimDiscoveryConfig config = Sensor("198.18.21.2", "198.18.21.255", "02:00:00:00:21:02", "cell A");
        // With these flags the list must report a width of 2048 for this sensor instead of 1280.
        config.identity.hardwareFlags = 0x30;
        sensorA.reset(new CSimDiscoveryResponder(config));
        // Start stands first in the condition so that it is called even after an earlier failure.
        // The result is checked after the lambdas, where ASSERT can end the whole test.
        started = sensorA->Start() && started;
    });
    cellB.Run([&] {
        sensorB.reset(new CSimDiscoveryResponder(Sensor("198.18.22.2", "198.18.22.255", "02:00:00:00:22:02", "cell B")));
        started = sensorB->Start() && started;
    });
    host.Run([&] {
        sensorLo.reset(new CSimDiscoveryResponder(Sensor("127.0.7.1", "127.255.255.255", "02:00:00:00:07:01", "local")));
        started = sensorLo->Start() && started;
    });
    ASSERT_TRUE(started);

    std::chrono::steady_clock::duration elapsed{};
    host.Run([&] {
        // Only the search is timed. The duration is recorded in the test report and not checked.
        const auto begin = std::chrono::steady_clock::now();
        m_enumerator->EnumTavixDevice();
        elapsed = std::chrono::steady_clock::now() - begin;
    });
    RecordProperty("enum_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));

    const std::vector<SKtNLTavixDeviceInfoEx> list = List();
    ASSERT_EQ(3u, list.size());
    struct SExpected
    {
        const char* ip;
        const char* name;
        unsigned int width;
    };
    const SExpected expected[] = {{"198.18.21.2", "cell A", 2048}, {"198.18.22.2", "cell B", 1280},
                                  {"127.0.7.1", "local", 1280}};
    for (const SExpected& e : expected)
    {
        // Counting the matches finds a duplicate as well as a missing sensor.
        int matches = 0;
        for (const SKtNLTavixDeviceInfoEx& info : list)
        {
            if (strcmp(info.ip, e.ip) != 0)
                continue;
            ++matches;
            EXPECT_STREQ(e.name, info.name);
            EXPECT_EQ(e.width, info.resolution.width);
        }
        EXPECT_EQ(1, matches) << e.ip;
    }

    // One request from each interface, to that interface's broadcast address.
    const struct
    {
        CSimDiscoveryResponder* responder;
        const char* from;
        const char* to;
    } requests[] = {{sensorA.get(), "198.18.21.1", "198.18.21.255"},
                    {sensorB.get(), "198.18.22.1", "198.18.22.255"},
                    {sensorLo.get(), "127.0.0.1", "127.255.255.255"}};
    for (const auto& r : requests)
    {
        const std::vector<SSimDiscoveryRequest> seen = r.responder->GetRequests();
        // Must be fatal, since seen[0] is read next. A second request from the same search would
        // fail here too.
        ASSERT_EQ(1u, seen.size()) << r.to;
        EXPECT_EQ(r.from, seen[0].senderIp);
        EXPECT_EQ(r.to, seen[0].destinationIp);
    }

    // Each responder is stopped in the namespace that owns its sockets.
    cellA.Run([&] { sensorA.reset(); });
    cellB.Run([&] { sensorB.reset(); });
    host.Run([&] { sensorLo.reset(); });
}
}
