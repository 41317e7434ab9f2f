// Several host threads use one device while it streams and while its connection is cut
// and repaired; meant to run under the thread sanitizer as well.
#include <atomic>
#include <thread>

#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// Runs one consumer thread, three host threads and one thread playing the sensor's side against a
// single streaming device. The consumer pulls results, the hosts mix getters, setters and notify
// changes, and the sensor side injects reports, cuts the connection and reconnects. They share
// only the device and a few atomics. Hosts and sensor side are joined first; the consumer runs on
// until frames have been seen to flow again, and only then is the stream stopped.
class ConcurrencyTest : public DeviceTest
{
};

TEST_F(ConcurrencyTest, GettersSettersStreamAndReconnectionTogether)
{
    SSimDeviceConfig config;
    config.clockVariant = 2;
    config.framesPerSecond = 400;
    OpenDevice("127.41.7.1", config, 0x112);
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    ASSERT_EQ(0, m_device->StartDetect(0));

    CNotifyRecorder* notify = new CNotifyRecorder();
    CDataRecorder data;
    m_device->SetCallBack(&data);
    std::atomic<bool> done(false);
    std::atomic<unsigned int> taken(0);
    std::atomic<unsigned int> commandsDone(0);

    std::thread consumer([&] {
        while (!done)
        {
            IKtDetectResult* result = nullptr;
            if (m_device->GetAutoDetectResult(&result, 20) == 0)
            {
                IKtDetectLaserResult* laser = dynamic_cast<IKtDetectLaserResult*>(result);
                int count = 0;
                if (laser)
                    laser->Get3DResult(eData3DPosition, count);
                ++taken;
            }
            // Released on every pass, because a result is handed over with a reference even when
            // the cast to a laser result fails.
            KtSafeRelease(&result);
        }
    });

    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t)
    {
        // t is captured by value: the loop changes it while the thread already runs.
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
            {
                unsigned short gain = 0;
                int first = 0;
                int second = 0;
                int code = 0;
                SKtNLROIRect left;
                SKtNLROIRect right;
                double q[16];
                m_device->SetGap(static_cast<unsigned int>(t * 100 + i));
                m_device->GetGap(&code);
                m_device->GetCameraGain(0, gain);
                m_device->SetDetectThres(t, i);
                m_device->GetDetectThres(first, second);
                m_device->GetDetectROI(left, right);
                m_device->GetQMatrix(q);
                m_device->IsEnableEnhancedDetection(&code);
                m_device->GetSystemStatus();
                m_device->GetFixDisparity();
                // Must be refused on every pass, also while the connection is down, because the
                // device still counts as streaming.
                EXPECT_EQ(KT_E_STREAMING, m_device->SetFrameRate(10));
                m_device->SetNotify(i % 2 ? notify : nullptr);
                SKtRebarResult rebar;
                m_device->GetRebarResult(rebar);
                KtSafeRelease(&rebar.image);
                m_device->IsOpen();
                ++commandsDone;
            }
        });
    }

    std::thread sensorSide([&] {
        Bytes rebar = Le32(0);
        rebar.resize(8 + 104 + 56, 0);
        for (int i = 0; i < 10; ++i)
        {
            KtSleep(15);
            m_simDevice->SendRebarResult(rebar);
            m_simDevice->SendObjectReport(i % 2 == 0, Bytes{static_cast<unsigned char>(i)});
            m_sensor->DropClient();
            KtSleep(5);
            m_device->Reconnect();
        }
    });

    sensorSide.join();
    for (std::thread& host : hosts)
        host.join();
    // Let the repaired connection carry frames again before stopping. The device may see the
    // last drop only after a reconnection found the connection still up: it is tried again.
    const unsigned int before = taken;
    // Waits at least 2.5 s in all (500 passes of 5 ms) for five more results, with a reconnection
    // on every 20th pass, about each 100 ms.
    for (int i = 0; i < 500 && taken < before + 5; ++i)
    {
        if (i % 20 == 0)
            m_device->Reconnect();
        KtSleep(5);
    }
    done = true;
    consumer.join();

    EXPECT_EQ(120u, commandsDone.load());
    EXPECT_GE(taken.load(), before + 5);
    // A stop may still meet a broken connection, so it gets up to three more tries.
    int stopped = m_device->StopDetect();
    for (int i = 0; i < 3 && stopped != 0; ++i)
        stopped = m_device->StopDetect();
    EXPECT_EQ(0, stopped);
    EXPECT_FALSE(m_device->IsAutoDetecting());
    EXPECT_TRUE(m_device->IsOpen());
    // data is a local and the device belongs to the fixture, so the device must forget it before
    // this test returns; the same goes for notify before its release.
    m_device->SetCallBack(nullptr);
    m_device->SetNotify(nullptr);
    KtSafeRelease(&notify);
}
}
