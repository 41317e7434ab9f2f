// A device opened on an emulated sensor of its own loopback address, and the small
// recorders the device tests share.
#ifndef KT_TESTS_DEVICE_TEST_SUPPORT_H
#define KT_TESTS_DEVICE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KtKernel.h"
#include "KtMemory.h"
#include "KtResultCodes.h"
#include "KtTavixDevice.h"
#include "device/KtTavixDeviceFacade.h"
#include "protocol/KtPackageParser.h"
#include "support/TestBytes.h"
#include "support/TestJpeg.h"
#include "support/TestLogCapture.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace devicetest
{
constexpr unsigned int kWaitMs = 5000;

// A description of a sensor at address; hardwareFlags 0x110: 1280 x 960, fixed, clock 0.
inline SKtNLTavixDeviceInfoEx MakeInfo(const std::string& address, unsigned int hardwareFlags = 0x110,
                                       unsigned int protocolVersion = 3)
{
    SKtNLTavixDeviceInfoEx info;
    memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.deviceType = 1;
    _ktstrcpy(info.name, sizeof(info.name), "sim");
    _ktstrcpy(info.ip, sizeof(info.ip), address.c_str());
    _ktstrcpy(info.deviceId, sizeof(info.deviceId), "FROM-DISCOVERY");
    info.protocolVersion = protocolVersion;
    info.hardwareFlags = hardwareFlags;
    info.resolution = KtResolutionFromHardwareFlags(hardwareFlags);
    return info;
}

// Records the work statuses a device reports.
class CNotifyRecorder : public IKtDeviceNotify
{
public:
    void OnNotify(IKtDevice*, EKtDeviceWorkStatus status) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_statuses.push_back(status);
        m_changed.notify_all();
    }
    std::vector<EKtDeviceWorkStatus> Statuses()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statuses;
    }
    bool WaitFor(EKtDeviceWorkStatus status)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] {
            for (EKtDeviceWorkStatus seen : m_statuses)
                if (seen == status)
                    return true;
            return false;
        });
    }
    // The current reference count, without changing it.
    unsigned int References()
    {
        AddRef();
        return Release();
    }

private:
    std::mutex m_lock; // guards m_statuses
    std::condition_variable m_changed;
    std::vector<EKtDeviceWorkStatus> m_statuses;
};

// Records the data callback's calls.
class CDataRecorder : public IKtTavixDeviceCallBack
{
public:
    struct SCall
    {
        unsigned int type;
        Bytes data;
    };
    void OnDeviceData(unsigned int type, unsigned char* data, unsigned int length) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back({type, Bytes(data, data + length)});
        m_changed.notify_all();
    }
    std::vector<SCall> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    bool WaitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return m_calls.size() >= count; });
    }

private:
    std::mutex m_lock; // guards m_calls
    std::condition_variable m_changed;
    std::vector<SCall> m_calls;
};

// An emulated sensor on its own address and a device for it.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KtCreateMemBlockPool(&m_memPool));
        ASSERT_TRUE(KtCreateSurfacePool(&m_surfacePool));
    }
    void TearDown() override
    {
        KtSafeRelease(&m_device);
        // The sensor's thread may still run a handler of the emulated device: it ends first.
        if (m_sensor)
            m_sensor->Stop();
        m_simDevice.reset();
        m_sensor.reset();
        KtSafeRelease(&m_surfacePool);
        KtSafeRelease(&m_memPool);
    }

    // Starts the emulator on address (its device behaviour installed) without a device.
    void StartSensor(const std::string& address, const SSimDeviceConfig& config = SSimDeviceConfig(),
                     ISimFrameSource* source = nullptr)
    {
        m_sensor.reset(new CSimSensor(address));
        ASSERT_TRUE(m_sensor->Start());
        m_simDevice.reset(new CSimDevice(*m_sensor, config, source));
        m_simDevice->Install();
    }

    // Makes the device for address; false when creation refuses the description.
    bool CreateDevice(const SKtNLTavixDeviceInfoEx& info)
    {
        IKtDevice* device = nullptr;
        if (!KtCreateTavixDevice(info, m_surfacePool, m_memPool, &device))
            return false;
        m_device = dynamic_cast<CKtTavixDevice*>(device);
        return m_device != nullptr;
    }

    // Starts the emulator, makes the device and opens it with a 640 x 480 parameter.
    void OpenDevice(const std::string& address, const SSimDeviceConfig& config = SSimDeviceConfig(),
                    unsigned int hardwareFlags = 0x110, ISimFrameSource* source = nullptr)
    {
        StartSensor(address, config, source);
        ASSERT_TRUE(CreateDevice(MakeInfo(address, hardwareFlags, config.protocolVersion)));
        SKtTavixOpenParam param = {640, 480, 0, 7};
        ASSERT_EQ(0, m_device->Open(&param));
    }

    // Frames the emulator received with the given triple.
    std::vector<SSimFrame> FramesOf(unsigned int group, unsigned int item, unsigned int action)
    {
        std::vector<SSimFrame> found;
        for (const SSimFrame& frame : m_sensor->Frames())
            if (frame.command.group == group && frame.command.item == item && frame.command.action == action)
                found.push_back(frame);
        return found;
    }

    // Hands the device one packet as the channel would, in a block of the memory pool.
    int Inject(const SKtCommand& command, const Bytes& payload)
    {
        int result = 0;
        IKtMemBlock* block = InjectInBlock(command, payload, result);
        KtSafeRelease(&block);
        return result;
    }

    // As Inject; the block stays with the caller (one reference) and result gets what the
    // device returned.
    IKtMemBlock* InjectInBlock(const SKtCommand& command, const Bytes& payload, int& result)
    {
        std::vector<unsigned char> frame;
        CKtPackageParser::AppendFrame(command, payload.empty() ? nullptr : payload.data(),
                                      static_cast<unsigned int>(payload.size()), frame);
        IKtMemBlock* block = nullptr;
        EXPECT_TRUE(m_memPool->GetMemBlock(static_cast<unsigned int>(frame.size()), &block));
        IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
        EXPECT_TRUE(block->LockMemory(memory));
        memcpy(memory.data, frame.data(), frame.size());
        SKtProcFunParam param = {block, memory.data + g_nKtFrameHeaderSize, static_cast<int>(payload.size())};
        result = m_device->OnTransData(command, param);
        block->UnLockMemory();
        return block;
    }

    IKtRandomMemBlockPool* m_memPool = nullptr;
    IKtSurfacePool* m_surfacePool = nullptr;
    std::unique_ptr<CSimSensor> m_sensor;
    std::unique_ptr<CSimDevice> m_simDevice;
    CKtTavixDevice* m_device = nullptr; // one reference
};
}

#endif
