// The MQTT client against a real broker that stops reading: quality 0 messages beyond the
// bound are refused and counted instead of piling up in memory, and the client takes
// messages again once the broker reads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "MqttTestSupport.h"
#include "support/TestNetNamespace.h"
#include "tools/publish/MqttClient.h"

namespace
{
// Retries attempt every 10 ms for up to 5 s; whether it succeeded.
template <typename TAttempt>
bool Eventually(TAttempt attempt)
{
    for (int i = 0; i < 500; ++i)
    {
        if (attempt())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

TEST(MqttClient, ABrokerThatStopsReadingCostsCountedDropsNotMemory)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        CTestBroker broker({"127.0.0.1"});
        ASSERT_TRUE(broker.Ready()) << broker.Log();
        CMqttClient client;
        SMqttSettings settings;
        settings.host = "127.0.0.1";
        settings.maxQueuedQos0 = 100;
        std::string error;
        ASSERT_TRUE(client.Start(settings, error)) << error;
        ASSERT_TRUE(Eventually([&] { return client.IsConnected(); }));

        // Without the bound every one of these would be queued: 80 MB.
        const unsigned int offered = 10000;
        const std::string payload(8192, 'x');
        unsigned int accepted = 0;
        broker.Pause(true);
        for (unsigned int i = 0; i < offered && client.GetPublishFailures() == 0; ++i)
            accepted += client.Publish("bulk", payload, 0, false) ? 1 : 0;
        broker.Pause(false);
        EXPECT_GT(client.GetPublishFailures(), 0u);
        EXPECT_LT(accepted, offered);

        EXPECT_TRUE(Eventually([&] { return client.Publish("bulk", payload, 0, false); }))
            << "the client still refuses messages after the broker read its backlog";
        client.Stop(std::chrono::milliseconds(0));
    });
}
