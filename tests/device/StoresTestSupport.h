// A device opened on an emulated sensor that also keeps the sensor's stores and settings.
#ifndef KT_TESTS_DEVICE_STORES_TEST_SUPPORT_H
#define KT_TESTS_DEVICE_STORES_TEST_SUPPORT_H

#include <memory>
#include <string>

#include "tests/device/DeviceTestSupport.h"
#include "tools/sim/lib/SimStores.h"

namespace devicetest
{
class StoresTest : public DeviceTest
{
protected:
    // Opens the device on an emulator at address whose version reply names deviceId (an
    // empty deviceId leaves the entry out, so the device has no ID text).
    void OpenWithStores(const std::string& address, const std::string& deviceId = "SIMDEV0001",
                        const SSimStoresConfig& stores = SSimStoresConfig())
    {
        SSimDeviceConfig config;
        if (deviceId.empty())
            config.versionEntries.resize(4);
        else
            config.versionEntries[4] = deviceId;
        StartSensor(address, config);
        m_stores.reset(new CSimStores(*m_sensor, stores, [this] { return m_simDevice->IsStreaming(); }));
        // A new first address moves the sensor's command port, as on a real network.
        m_stores->Install(nullptr, [this](const std::string& moved) { m_sensor->MoveListener(moved); });
        SKtNLTavixDeviceInfoEx info = MakeInfo(address);
        info.deviceId[0] = '\0';
        ASSERT_TRUE(CreateDevice(info));
        SKtTavixOpenParam param = {640, 480, 0, 7};
        ASSERT_EQ(0, m_device->Open(&param));
    }

    void StartStream()
    {
        ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
        ASSERT_EQ(0, m_device->StartDetect(0));
        ASSERT_TRUE(m_device->IsAutoDetecting());
    }

    // Destroyed after the fixture's TearDown has stopped the sensor that calls it.
    std::unique_ptr<CSimStores> m_stores;
};

// data XORed with key, the key taken from position offset on.
inline Bytes Masked(const Bytes& data, const std::string& key, size_t offset = 0)
{
    Bytes out(data);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] ^= static_cast<unsigned char>(key[(offset + i) % key.size()]);
    return out;
}

inline Bytes Pattern(size_t length, unsigned char seed)
{
    Bytes out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(seed + i * 13);
    return out;
}
}

#endif
