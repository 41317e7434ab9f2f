/*
 * Resolves an address, obtains a description of the sensor, creates the pools and the device, and
 * opens it. Each step needs the one before, and Open stops at the first failure. Whatever was
 * created by then stays in the members until the destructor releases it.
 */
#include "tools/host/SensorSession.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

#include "tools/host/ResultText.h"

// The device is closed before its reference is dropped, and the pools it was created with are
// released after it.
CSensorSession::~CSensorSession()
{
    if (m_device)
        m_device->Close();
    KtSafeRelease(&m_device);
    KtSafeRelease(&m_memPool);
    KtSafeRelease(&m_surfacePool);
}

namespace
{
// The IPv4 address of a numeric address or a host name; false with error set when there
// is none.
bool ResolveAddress(const std::string& address, std::string& ip, std::string& error)
{
    addrinfo hints{};
    // Limits the answers to IPv4, which the cast to sockaddr_in below relies on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(address.c_str(), nullptr, &hints, &found);
    if (result != 0 || !found)
    {
        error = "cannot find the IPv4 address of \"" + address + "\": " + gai_strerror(result);
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    // Copied out because the list that holds it is freed before the address is tested.
    const in_addr resolved = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    inet_ntop(AF_INET, &resolved, text, sizeof text);
    freeaddrinfo(found);
    ip = text;
    // Such an address names no one host: a connection to it would reach this host or none.
    const uint32_t host = ntohl(resolved.s_addr);
    const char* why = host == INADDR_ANY         ? "the unspecified address"
                      : host == INADDR_BROADCAST ? "the broadcast address"
                      : IN_MULTICAST(host)       ? "a multicast address"
                                                 : nullptr;
    if (why)
    {
        error = "\"" + address + "\" cannot be a sensor's address: " + ip + " is " + why;
        return false;
    }
    return true;
}
} // namespace

SKtNLTavixDeviceInfoEx CSensorSession::Describe(const SSessionOptions& options, const std::string& ip, bool& found)
{
    SKtNLTavixDeviceInfoEx info;
    std::memset(&info, 0, sizeof info);
    found = false;
    IKtTavixDeviceEnumrator* enumerator = nullptr;
    if (options.search && KtCreateTavixEnumrator(&enumerator))
    {
        enumerator->EnumTavixDevice();
        // Ends at the first match, so that info still holds that sensor's entry afterwards.
        for (int i = 0; i < enumerator->GetDeviceCount() && !found; ++i)
            found = enumerator->GetDeviceInfo(i, info) && ip == info.ip;
        KtSafeRelease(&enumerator);
        if (!found)
            std::fprintf(stderr, "tavix: no sensor at %s answered the search; describing it from its address\n",
                         ip.c_str());
    }
    if (found)
        return info;
    // Clears what a search without a match may have left from another sensor.
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.deviceType = 1;
    info.protocolVersion = 3;
    // Each code is cut to four bits: resolution code 2 and clock variant 1 give 0x21. The
    // resolution is then derived from these flags, so they must be set first.
    info.hardwareFlags = ((options.resolutionCode & 0xF) << 4) | (options.clockVariant & 0xF);
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    _ktstrcpy(info.ip, sizeof info.ip, ip.c_str());
    _ktstrcpy(info.name, sizeof info.name, "sensor");
    return info;
}

bool CSensorSession::Open(const SSessionOptions& options, IKtFrameTap* tap)
{
    std::string ip;
    std::string error;
    if (!ResolveAddress(options.address, ip, error))
    {
        ReportError(error);
        return false;
    }
    m_description = Describe(options, ip, m_discovered);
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
    // The reference from the creating call passes to the member, so none is added.
    m_device = static_cast<IKtTavixDevice*>(device);
    // Set before Open, since the tap has to see the opening's own frames.
    if (tap)
        KtSetFrameTap(m_device, tap);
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
