// A host as the device benchmarks play it: a device opened on one emulated sensor,
// streaming laser profiles, each result taken with GetAutoDetectResult and its points read.
#ifndef KT_BENCH_HOST_H
#define KT_BENCH_HOST_H

#include <cstring>

#include "KtResultCodes.h"
#include "KtStreamStats.h"
#include "KtTavixDevice.h"

namespace KtBench
{
inline SKtNLTavixDeviceInfoEx SensorInfo(const char* address)
{
    SKtNLTavixDeviceInfoEx info;
    memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.deviceType = 1;
    _ktstrcpy(info.ip, sizeof(info.ip), address);
    info.protocolVersion = 3;
    info.hardwareFlags = 0x112;
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    return info;
}

// The z of every point summed, so that reading them cannot be left out.
inline double SumOfHeights(const SKtNL3DPosition* points, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += points[i].point.z;
    return sum;
}

// Thread safety: one host thread per object; the pools may be shared.
class CHost
{
public:
    // Opens a device on address and starts its laser stream; Ready() tells whether it did.
    CHost(const char* address, IKtSurfacePool* surfacePool, IKtRandomMemBlockPool* memPool)
    {
        if (!KtCreateTavixDevice(SensorInfo(address), surfacePool, memPool, &m_device))
            return;
        SKtTavixOpenParam param = {1280, 960, 0, 0};
        m_ready = m_device->Open(&param) == KT_OK && m_device->SwitchDetectType(eDetectLaser, nullptr, 0) == KT_OK &&
                  m_device->StartDetect(0) == KT_OK;
    }
    ~CHost()
    {
        if (m_device)
        {
            m_device->StopDetect();
            m_device->Close();
        }
        KtSafeRelease(&m_device);
    }
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

    bool Ready() const { return m_ready; }
    IKtTavixDevice* Device() const { return m_device; }

    // Takes the next result, waiting up to timeoutMs, and reads its points: its raw frame
    // index, or -1 when none came. heights gets the sum of the points' z.
    long long Take(unsigned int timeoutMs, double& heights)
    {
        IKtDetectResult* result = nullptr;
        if (m_device->GetAutoDetectResult(&result, timeoutMs) != KT_OK)
            return -1;
        int count = 0;
        const SKtNL3DPosition* points =
            static_cast<IKtDetectLaserResult*>(result)->Get3DResult(eData3DPosition, count);
        heights = points ? SumOfHeights(points, count) : 0;
        const long long frameIndex = static_cast<long long>(result->GetFrameIndex());
        KtSafeRelease(&result);
        return frameIndex;
    }

private:
    IKtTavixDevice* m_device = nullptr; // one reference held
    bool m_ready = false;
};
} // namespace KtBench

#endif
