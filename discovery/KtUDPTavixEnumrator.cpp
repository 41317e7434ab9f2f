/*
 * Keeps a list of the sensors found by one blocking search. EnumTavixDevice empties the list and
 * passes this object to the finder as its notify; the finder's receive threads then add
 * descriptions through OnFindNewDevice, while GetDeviceCount and GetDeviceInfo read the list under
 * the same mutex.
 */
#include "discovery/KtUDPTavixEnumrator.h"

#include <cstring>

#include "framework/KtCreationLog.h"

bool KtCreateTavixEnumrator(IKtTavixDeviceEnumrator** out)
{
    if (!out)
        return KtLogCreation("KtCreateTavixEnumrator", false, out);
    CKtUDPTavixEnumrator* enumerator = nullptr;
    const bool created = CKtUDPTavixEnumrator::CreateInstance(&enumerator);
    *out = enumerator;
    return KtLogCreation("KtCreateTavixEnumrator", created, out);
}

bool CKtUDPTavixEnumrator::CreateInstance(CKtUDPTavixEnumrator** out)
{
    if (!out)
        return false;
    CKtUDPTavixEnumrator* enumerator = new CKtUDPTavixEnumrator();
    if (!enumerator->_Init())
        KtSafeRelease(&enumerator);
    *out = enumerator;
    return enumerator != nullptr;
}

CKtUDPTavixEnumrator::CKtUDPTavixEnumrator() : m_finder(nullptr) {}

CKtUDPTavixEnumrator::~CKtUDPTavixEnumrator()
{
    KtSafeRelease(&m_finder);
}

bool CKtUDPTavixEnumrator::_Init()
{
    return CKtUDPDeviceFinder::CreateInstance(&m_finder);
}

void CKtUDPTavixEnumrator::EnumTavixDevice()
{
    // Clear gives up m_devicesMutex before the search starts; holding it across SearchDevice would
    // block the receive threads in OnFindNewDevice.
    Clear();
    m_finder->SearchDevice(this);
}

int CKtUDPTavixEnumrator::GetDeviceCount()
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    return static_cast<int>(m_devices.size());
}

bool CKtUDPTavixEnumrator::GetDeviceInfo(int index, SKtNLTavixDeviceInfoEx& info)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    if (index < 0 || static_cast<size_t>(index) >= m_devices.size())
        return false;
    // Copied under the lock, so the caller's description outlives a later Clear.
    info = m_devices[static_cast<size_t>(index)];
    return true;
}

void CKtUDPTavixEnumrator::Clear()
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    m_devices.clear();
}

void CKtUDPTavixEnumrator::OnBeginSearch() {}

void CKtUDPTavixEnumrator::OnFindNewDevice(SKtNLTavixDeviceInfoEx* info)
{
    if (!info)
        return;
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    for (const SKtNLTavixDeviceInfoEx& known : m_devices)
    {
        // The first description for an address wins: a second reply with the same ip text is
        // dropped even if its other fields differ.
        if (strncmp(known.ip, info->ip, sizeof(known.ip)) == 0)
            return;
    }
    m_devices.push_back(*info);
    m_devices.back().enumerated = 1;
}

void CKtUDPTavixEnumrator::OnEndSearch(unsigned int) {}
