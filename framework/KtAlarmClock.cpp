// Alarm clock. A Stop sets a pending flag that the current or the next Wait takes, so
// a reply that arrives before its sender starts waiting still ends that wait; Arm
// drops a pending Stop left over from an earlier exchange.
#include "framework/KtAlarmClock.h"

#include <new>

#include "framework/KtWaitTime.h"

bool KtCreateAlarmClock(IKtAlarmClock** out)
{
    return CKtAlarmClock::CreateInstance(out);
}

bool CKtAlarmClock::CreateInstance(IKtAlarmClock** out)
{
    if (!out)
        return false;
    *out = new (std::nothrow) CKtAlarmClock();
    return *out != nullptr;
}

CKtAlarmClock::CKtAlarmClock() : m_stopPending(false), m_waiting(false), m_stopped(false), m_timeout(0)
{
}

void CKtAlarmClock::Wait(unsigned int timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = true;
    m_timeout = timeout;
    m_deadline = KtWaitTime::Deadline(timeout);
    while (!m_stopPending)
    {
        if (timeout == KtWaitTime::kInfinite)
        {
            m_changed.wait(lock);
            continue;
        }
        // A Touch moves m_deadline; the loop then waits again for the new one.
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= m_deadline)
            break;
    }
    m_stopped = m_stopPending;
    m_stopPending = false;
    m_waiting = false;
}

void CKtAlarmClock::Touch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting && m_timeout != KtWaitTime::kInfinite)
        m_deadline = KtWaitTime::Deadline(m_timeout);
}

void CKtAlarmClock::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopPending = true;
    m_changed.notify_all();
}

bool CKtAlarmClock::IsStopped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

void CKtAlarmClock::Arm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopPending = false;
}
