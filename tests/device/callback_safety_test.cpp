// Host code that runs inside the device's callbacks may close the device, release its last
// reference or issue a command, without use after free, deadlock or a hung receive thread.
#include <atomic>
#include <stdexcept>

#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// Picks the one kind of callback in which CActingHost acts; calls of the other two kinds reach
// _Act and return at once.
enum ECallback
{
    eOnNotify,
    eOnDeviceData,
    eOnAutoDetectBlock
};

enum EAction
{
    eClose,
    eLastRelease,
    eCommand,
    eStreamRefusedCommand // a command that a running stream would refuse
};

// Runs one action inside the first callback of one kind and records what came of it.
class CActingHost : public IKtDeviceNotify, public IKtTavixDeviceCallBack, public IKtEyeDeviceDataCallBack
{
public:
    CActingHost(ECallback callback, EAction action) : m_callback(callback), m_action(action) {}

    // The notify callback is handed its device, while the two data callbacks get none and act on
    // the one stored by SetDevice, which must therefore be set before the host is registered.
    void OnNotify(IKtDevice* device, EKtDeviceWorkStatus) override { _Act(eOnNotify, device); }
    void OnDeviceData(unsigned int, unsigned char*, unsigned int) override { _Act(eOnDeviceData, m_device); }
    void OnAutoDetectBlock(IKtLaserEyeResultBlock*) override { _Act(eOnAutoDetectBlock, m_device); }

    // The device the data callbacks act on; with eLastRelease the host's reference passes here.
    void SetDevice(IKtDevice* device) { m_device = device; }
    // False when kWaitMs pass first. The predicate also covers an action that finished before the
    // wait began.
    bool WaitForAction()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_done.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return m_acted; });
    }
    int Code()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_code;
    }
    unsigned int References()
    {
        AddRef();
        return IKtDeviceNotify::Release();
    }

private:
    void _Act(ECallback callback, IKtDevice* device)
    {
        // The kind is compared first so that a callback of another kind does not use up the single
        // run. The exchange lets just one call through, even when callbacks overlap or the action
        // itself causes another.
        if (callback != m_callback || m_started.exchange(true) || !device)
            return;
        int code = 0;
        IKtTavixDevice* tavix = dynamic_cast<IKtTavixDevice*>(device);
        switch (m_action)
        {
        case eClose:
            // Closing from inside the callback must have taken effect by the time Close returns:
            // the SetGap that follows is expected to yield KT_E_BROKEN.
            device->Close();
            code = tavix->SetGap(3); // after Close: no connection
            break;
        case eLastRelease:
            // This may destroy the device, so neither device nor tavix is touched afterwards and
            // code stays 0.
            device->Release();
            break;
        case eCommand:
            code = tavix->StopDetect();
            break;
        case eStreamRefusedCommand:
            code = tavix->SetFrameRate(10);
            // StartDetect is tried only once SetFrameRate has given the callback code, so
            // KT_E_CALLBACK_THREAD is recorded only if both commands returned it.
            if (code == KT_E_CALLBACK_THREAD)
                code = tavix->StartDetect(0);
            break;
        }
        // Taken after the action, so the lock is not held during calls into the device. Code and
        // flag change together, and a host that has acted always has its code ready.
        std::lock_guard<std::mutex> guard(m_lock);
        m_code = code;
        m_acted = true;
        m_done.notify_all();
    }

    const ECallback m_callback;
    const EAction m_action;
    IKtDevice* m_device = nullptr; // not owned, except after eLastRelease hands it over
    std::atomic<bool> m_started{false};
    std::mutex m_lock; // guards m_acted and m_code
    std::condition_variable m_done;
    bool m_acted = false;
    int m_code = 0;
};

class CallbackSafetyTest : public DeviceTest
{
};

TEST_F(CallbackSafetyTest, HostMayCloseReleaseOrCommandFromEveryCallback)
{
    struct SCase
    {
        ECallback callback;
        EAction action;
        // The code _Act must record; 0 for eLastRelease, which issues no command.
        int code;
    };
    const SCase cases[] = {
        {eOnNotify, eClose, KT_E_BROKEN},          {eOnNotify, eLastRelease, 0},
        {eOnNotify, eCommand, KT_E_CALLBACK_THREAD}, {eOnDeviceData, eClose, KT_E_BROKEN},
        {eOnDeviceData, eLastRelease, 0},          {eOnDeviceData, eCommand, KT_E_CALLBACK_THREAD},
        {eOnAutoDetectBlock, eClose, KT_E_BROKEN}, {eOnAutoDetectBlock, eLastRelease, 0},
        {eOnAutoDetectBlock, eCommand, KT_E_CALLBACK_THREAD},
        // The callback rule comes before the stream's refusal.
        {eOnNotify, eStreamRefusedCommand, KT_E_CALLBACK_THREAD},
        {eOnDeviceData, eStreamRefusedCommand, KT_E_CALLBACK_THREAD},
        {eOnAutoDetectBlock, eStreamRefusedCommand, KT_E_CALLBACK_THREAD},
    };
    int index = 0;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "callback " << c.callback << " action " << c.action);
        SSimDeviceConfig config;
        config.framesPerSecond = 200;
        OpenDevice("127.61.1." + std::to_string(++index), config);
        CActingHost* host = new CActingHost(c.callback, c.action);
        host->SetDevice(m_device);
        m_device->SetNotify(host);
        m_device->SetCallBack(host);
        // Still needed to start the stream once m_device is cleared. Clearing it before the
        // trigger also keeps TearDown from releasing the same reference a second time.
        CKtTavixDevice* device = m_device;
        if (c.action == eLastRelease)
            m_device = nullptr; // the callback gives the reference back
        switch (c.callback)
        {
        case eOnNotify:
            ASSERT_TRUE(m_sensor->SendStateReport(1, 0, 1));
            break;
        case eOnDeviceData:
            // Object reports reach the device while a stream runs.
            ASSERT_EQ(0, device->SwitchDetectType(eDetectLaser, nullptr, 0));
            ASSERT_EQ(0, device->StartDetect(0));
            ASSERT_TRUE(m_simDevice->SendObjectReport(true, Bytes{1}));
            break;
        case eOnAutoDetectBlock:
            ASSERT_EQ(0, device->SwitchDetectType(eDetectLaser, nullptr, 0));
            ASSERT_EQ(0, device->BeginGetAutoDetect(host, nullptr));
            break;
        }
        ASSERT_TRUE(host->WaitForAction());
        EXPECT_EQ(c.code, host->Code());
        if (c.action == eLastRelease)
        {
            // The destroyed device gave its reference on the notify back.
            for (int attempt = 0; attempt < 500 && host->References() > 1; ++attempt)
                KtSleep(2);
            // The one reference left is the test's own, from new. The loop above allows about a
            // second (500 x 2 ms), since the device may finish its destruction after the action
            // was reported.
            EXPECT_EQ(1u, host->References());
        }
        else if (c.action == eClose)
        {
            EXPECT_FALSE(m_device->IsOpen());
        }
        else if (c.callback == eOnAutoDetectBlock)
        {
            EXPECT_EQ(0, m_device->EndGetAutoDetect());
        }
        // Null after eLastRelease, when there is no device left to detach from.
        if (m_device)
        {
            m_device->SetCallBack(nullptr);
            m_device->SetNotify(nullptr);
        }
        // The device and the sensor's thread end before the test drops its reference on the host.
        // SetUp then makes fresh pools for the next case, or for the fixture's own TearDown after
        // the last.
        TearDown();
        KtSafeRelease(&host);
        SetUp();
    }
}

TEST_F(CallbackSafetyTest, ThrowingHostCallbackIsCaughtAndTheDeviceGoesOn)
{
    class CThrowingNotify : public IKtDeviceNotify
    {
    public:
        void OnNotify(IKtDevice*, EKtDeviceWorkStatus) override
        {
            // Counted before the throw, so the polling test thread sees calls that end in an
            // exception too.
            m_calls++;
            throw std::runtime_error("host failure");
        }
        std::atomic<int> m_calls{0};
    };
    CTestLogCapture log;
    OpenDevice("127.61.2.1");
    CThrowingNotify* notify = new CThrowingNotify();
    m_device->SetNotify(notify);
    ASSERT_TRUE(m_sensor->SendStateReport(1, 0, 1));
    // A second report shows that delivery survives the first exception.
    ASSERT_TRUE(m_sensor->SendStateReport(1, 0, 3));
    for (int attempt = 0; attempt < 500 && notify->m_calls < 2; ++attempt)
        KtSleep(2);
    EXPECT_EQ(2, notify->m_calls.load());
    EXPECT_TRUE(m_device->CheckOnline());
    char line[128];
    snprintf(line, sizeof(line), "Device %p: notify: exception host failure", static_cast<void*>(m_device));
    // One line for each of the two throws, naming this device and the exception's text.
    EXPECT_EQ(2u, log.Count(line));
    m_device->SetNotify(nullptr);
    KtSafeRelease(&notify);
}
}
