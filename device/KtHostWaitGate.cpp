#include "device/KtHostWaitGate.h"

#include <chrono>

namespace
{
constexpr unsigned int kWakeAgainMs = 5;
}

bool CKtHostWaitGate::Enter()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_shut)
        return false;
    ++m_inside;
    return true;
}

void CKtHostWaitGate::Leave()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (--m_inside == 0)
        m_left.notify_all();
}

bool CKtHostWaitGate::IsShut()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shut;
}

void CKtHostWaitGate::Open()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_shut = false;
}

void CKtHostWaitGate::Shut(const std::function<void()>& wake)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_shut = true;
    while (m_inside != 0)
    {
        lock.unlock();
        wake();
        lock.lock();
        m_left.wait_for(lock, std::chrono::milliseconds(kWakeAgainMs), [this] { return m_inside == 0; });
    }
}
