// Events: a flag under a mutex; an auto-reset event clears it for the waiter it wakes.
#include "framework/KtEvent.h"

#include <chrono>
#include <new>

#include "framework/KtWaitTime.h"

bool CKtEvent::CreateInstance(bool manualReset, bool initiallySignalled, IKtEvent** out)
{
    if (!out)
        return false;
    *out = new (std::nothrow) CKtEvent(manualReset, initiallySignalled);
    return *out != nullptr;
}

CKtEvent::CKtEvent(bool manualReset, bool initiallySignalled)
    : m_manualReset(manualReset), m_signalled(initiallySignalled)
{
}

void CKtEvent::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    if (m_manualReset)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void CKtEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool CKtEvent::Wait(unsigned int timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto signalled = [this] { return m_signalled; };
    if (timeout == KtWaitTime::kInfinite)
        m_changed.wait(lock, signalled);
    // A poll never sleeps: a futex wait on an expired deadline still costs the timer slack.
    else if (timeout == 0 && !signalled())
        return false;
    else if (!m_changed.wait_until(lock, KtWaitTime::Deadline(timeout), signalled))
        return false;
    if (!m_manualReset)
        m_signalled = false;
    return true;
}
