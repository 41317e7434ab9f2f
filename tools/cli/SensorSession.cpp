#include "tools/cli/SensorSession.h"

#include <arpa/inet.h>

#include <cstring>

#include "tools/cli/ResultText.h"

CSensorSession::~CSensorSession()
{
    // Null when Open failed before the device was made. A device whose own Open call failed is
    // already in the member, so it gets closed too.
    if (m_device)
        m_device->Close();
    // The device was created with both pools, so its reference goes before theirs.
    KtSafeRelease(&m_device);
    KtSafeRelease(&m_memPool);
    KtSafeRelease(&m_surfacePool);
}

SKtNLTavixDeviceInfoEx CSensorSession::Describe(const SSessionOptions& options, bool& found)
{
    SKtNLTavixDeviceInfoEx info;
    std::memset(&info, 0, sizeof info);
    found = false;
    IKtTavixDeviceEnumrator* enumerator = nullptr;
    if (options.search && KtCreateTavixEnumrator(&enumerator))
    {
        enumerator->EnumTavixDevice();
        for (int i = 0; i < enumerator->GetDeviceCount() && !found; ++i)
            found = enumerator->GetDeviceInfo(i, info) && options.address == info.ip;
        KtSafeRelease(&enumerator);
    }
    if (found)
        return info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.deviceType = 1;
    info.protocolVersion = 3;
    info.hardwareFlags = ((options.resolutionCode & 0xF) << 4) | (options.clockVariant & 0xF);
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    _ktstrcpy(info.ip, sizeof info.ip, options.address.c_str());
    _ktstrcpy(info.name, sizeof info.name, "sensor");
    return info;
}

bool CSensorSession::Open(const SSessionOptions& options)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, options.address.c_str(), &parsed) != 1)
    {
        ReportError("not an IPv4 address: " + options.address);
        return false;
    }
    m_description = Describe(options, m_discovered);
    if (!KtCreateSurfacePool(&m_surfacePool) || !KtCreateMemBlockPool(&m_memPool))
    {
        ReportError("cannot create the framework pools");
        return false;
    }
    IKtDevice* device = nullptr;
    if (!KtCreateTavixDevice(m_description, m_surfacePool, m_memPool, &device))
    {
        ReportError("cannot create the device for " + options.address);
        return false;
    }
    m_device = static_cast<IKtTavixDevice*>(device);
    SKtTavixOpenParam param{};
    param.width = m_description.resolution.width;
    param.height = m_description.resolution.height;
    const int result = m_device->Open(&param);
    if (result != KT_OK)
    {
        ReportFailure("opening the sensor at " + options.address, result);
        return false;
    }
    return true;
}
