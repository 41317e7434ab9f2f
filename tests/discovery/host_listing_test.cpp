// What a host application does first: list the sensors through the public umbrella
// header alone and take a description from the list for device creation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KtTavix.h"
#include "support/TestNetNamespace.h"
#include "tools/sim/lib/SimDiscoveryResponder.h"

namespace
{
TEST(HostListingTest, ListsEmulatedSensorsAndHandsOutTheirDescriptions)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([] {
        std::vector<std::unique_ptr<CSimDiscoveryResponder>> sensors;
        for (int i = 1; i <= 2; ++i)
        {
            SSimDiscoveryConfig config;
            config.listenAddress = "127.0.10." + std::to_string(i);
            config.broadcastAddress = "127.255.255.255";
            config.identity.mac = "02:00:00:00:10:0" + std::to_string(i);
            config.identity.name = "sensor " + std::to_string(i);
            config.identity.deviceId = "ID-" + std::to_string(i);
            sensors.emplace_back(new CSimDiscoveryResponder(config));
            ASSERT_TRUE(sensors.back()->Start());
        }

        IKtTavixDeviceEnumrator* enumerator = nullptr;
        ASSERT_TRUE(KtCreateTavixEnumrator(&enumerator));
        enumerator->EnumTavixDevice();
        ASSERT_EQ(2, enumerator->GetDeviceCount());

        std::set<std::string> addresses;
        for (int i = 0; i < enumerator->GetDeviceCount(); ++i)
        {
            SKtNLTavixDeviceInfoEx description;
            ASSERT_TRUE(enumerator->GetDeviceInfo(i, description));
            // What device creation needs: the record whole, of this sensor kind, with
            // an address to connect to and a resolution.
            EXPECT_EQ(sizeof(SKtNLTavixDeviceInfoEx), description.size);
            EXPECT_EQ(1u, description.deviceType);
            EXPECT_EQ(1280u, description.resolution.width);
            EXPECT_EQ(960u, description.resolution.height);
            EXPECT_NE(0u, strlen(description.guid));
            EXPECT_EQ(0, strncmp(description.deviceId, "ID-", 3));
            addresses.insert(description.ip);
        }
        EXPECT_EQ((std::set<std::string>{"127.0.10.1", "127.0.10.2"}), addresses);

        KtSafeRelease(&enumerator);
    });
}
}
