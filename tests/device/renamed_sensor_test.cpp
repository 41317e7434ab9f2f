// A sensor renamed or readdressed through the device is found under its new name and
// reached at its new address (the whole emulator, discovery in a private namespace).
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "KtMemory.h"
#include "KtTavixDevice.h"
#include "discovery/KtUDPDeviceFinder.h"
#include "support/TestNetNamespace.h"
#include "tests/device/DeviceTestSupport.h"
#include "tools/sim/lib/SimEmulator.h"

namespace
{
// A sensor is renamed and then readdressed over one device connection, and each change is checked
// from outside that connection. Search runs a discovery pass with a CNameRecorder as its listener
// and returns the names reported, while a second device object opens the new address. The
// recorder's list is written by the finder's callback and read by Names, so both lock m_mutex.
// Pools, emulator and devices live inside the lambda given to ns.Run.
class CNameRecorder : public IKtDeviceFinderNotify
{
public:
    void OnBeginSearch() override {}
    void OnFindNewDevice(SKtNLTavixDeviceInfoEx* info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.push_back(info->name);
    }
    void OnEndSearch(unsigned int) override {}
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex; // guards m_names
    std::vector<std::string> m_names;
};

std::vector<std::string> Search()
{
    CKtUDPDeviceFinder* finder = nullptr;
    EXPECT_TRUE(CKtUDPDeviceFinder::CreateInstance(&finder));
    CNameRecorder names;
    if (finder)
        finder->SearchDevice(&names);
    // Released while the recorder still exists, so the finder never outlives the listener it was
    // given.
    KtSafeRelease(&finder);
    return names.Names();
}

TEST(RenamedSensor, IsFoundUnderItsNewNameAndReachedAtItsNewAddress)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([&] {
        IKtRandomMemBlockPool* memPool = nullptr;
        IKtSurfacePool* surfacePool = nullptr;
        ASSERT_TRUE(KtCreateMemBlockPool(&memPool));
        ASSERT_TRUE(KtCreateSurfacePool(&surfacePool));
        SSimEmulatorConfig config;
        config.address = "127.0.5.1";
        config.framesPerSecond = 50;
        CSimEmulator emulator(config, surfacePool);
        std::string error;
        ASSERT_TRUE(emulator.Start([](const std::string&) {}, error)) << error;
        ASSERT_EQ("tavix-sim-1", emulator.GetStores().Name());

        IKtDevice* created = nullptr;
        ASSERT_TRUE(KtCreateTavixDevice(devicetest::MakeInfo(config.address), surfacePool, memPool, &created));
        IKtTavixDevice* device = dynamic_cast<IKtTavixDevice*>(created);
        ASSERT_NE(nullptr, device);
        SKtTavixOpenParam param = {640, 480, 0, 7};
        ASSERT_EQ(0, device->Open(&param));
        char name[] = "packing-line-2";
        ASSERT_EQ(0, device->RenameDeviceName(name));
        // The whole list is compared, so the old name or a second entry fails as well.
        EXPECT_EQ(std::vector<std::string>{"packing-line-2"}, Search());

        const unsigned char address[4] = {127, 0, 5, 9};
        unsigned char mac[6] = {};
        unsigned char address2[4] = {};
        // Reads the current mac and address2, which the next call passes back unchanged, so that
        // only the address differs.
        ASSERT_EQ(0, device->GetConfigEyeNetWork(nullptr, mac, address2));
        ASSERT_EQ(0, device->ConfigEyeNetWork(address, mac, address2));
        // This also ends device, which is the same object seen through the cast.
        KtSafeRelease(&created);

        IKtDevice* moved = nullptr;
        ASSERT_TRUE(KtCreateTavixDevice(devicetest::MakeInfo("127.0.5.9"), surfacePool, memPool, &moved));
        EXPECT_EQ(0, moved->Open(&param));
        KtSafeRelease(&moved);
        // The emulator was built on surfacePool, so it stops before the pool is released.
        emulator.Stop();
        KtSafeRelease(&surfacePool);
        KtSafeRelease(&memPool);
    });
}
}
