// The toolkit's result pump over a device streaming from the emulator: results are taken,
// and a stop request and the deadline each end the wait as themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/DeviceTestSupport.h"
#include "support/TestAddress.h"
#include "tools/host/ResultPump.h"

namespace
{
using Clock = CResultPump::Clock;

class ResultPumpTest : public devicetest::DeviceTest
{
protected:
    void StartStream(const std::string& address)
    {
        OpenDevice(address);
        ASSERT_EQ(KT_OK, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
        ASSERT_EQ(KT_OK, m_device->StartDetect(0));
    }
};

TEST_F(ResultPumpTest, TakesResultsAndEndsAtTheDeadline)
{
    StartStream(LoopbackAddress("64.1"));
    CResultPump pump(m_device, nullptr, Clock::now() + std::chrono::seconds(10));
    int taken = 0;
    for (int wait = 0; wait < 200 && taken < 3; ++wait)
    {
        IKtDetectResult* result = nullptr;
        int code = -1;
        const EPumpEvent event = pump.Next(&result, &code);
        ASSERT_TRUE(event == EPumpEvent::eResult || event == EPumpEvent::eIdle) << code;
        EXPECT_EQ(event == EPumpEvent::eResult, result != nullptr);
        taken += event == EPumpEvent::eResult;
        KtSafeRelease(&result);
    }
    EXPECT_EQ(3, taken);

    pump.SetDeadline(Clock::now());
    IKtDetectResult* result = nullptr;
    EXPECT_EQ(EPumpEvent::eDeadline, pump.Next(&result));
    EXPECT_EQ(nullptr, result);
}

// A stop request set from another thread ends a pump that waits on a sensor sending
// nothing within a slice or so, not at a deadline far away.
TEST_F(ResultPumpTest, AStopRequestEndsTheWaitBetweenSlices)
{
    OpenDevice(LoopbackAddress("64.2"));
    ASSERT_EQ(KT_OK, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    std::atomic<bool> stop{false};
    CResultPump pump(m_device, [&stop] { return stop.load(); }, Clock::now() + std::chrono::hours(1));
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kResultWaitSliceMs));
        stop = true;
    });
    EPumpEvent event = EPumpEvent::eIdle;
    int waits = 0;
    for (; waits < 1000 && event != EPumpEvent::eStopped; ++waits)
    {
        IKtDetectResult* result = nullptr;
        event = pump.Next(&result);
        KtSafeRelease(&result);
    }
    stopper.join();
    EXPECT_EQ(EPumpEvent::eStopped, event);
}
} // namespace
