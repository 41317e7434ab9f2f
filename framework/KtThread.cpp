// Threads: the procedure runs with the stop event; the exit event tells WaitExit it
// has returned. The running thread holds its own references on both events, so the
// thread object may be released by the procedure itself.
#include "framework/KtThread.h"

#include <new>
#include <pthread.h>
#include <system_error>

#include "framework/KtEvent.h"

bool CKtThread::CreateInstance(IKtThread** out)
{
    if (!out)
        return false;
    CKtThread* thread = new (std::nothrow) CKtThread();
    if (thread && !thread->_Init())
        KtSafeRelease(&thread);
    *out = thread;
    return thread != nullptr;
}

CKtThread::CKtThread() : m_param(nullptr), m_priority(0), m_stopEvent(nullptr), m_exitEvent(nullptr)
{
}

CKtThread::~CKtThread()
{
    if (m_stopEvent)
        m_stopEvent->Set();
    _Join();
    KtSafeRelease(&m_stopEvent);
    KtSafeRelease(&m_exitEvent);
}

bool CKtThread::_Init()
{
    return CKtEvent::CreateInstance(true, false, &m_stopEvent) &&
           CKtEvent::CreateInstance(true, false, &m_exitEvent);
}

void CKtThread::SetThreadProc(const KtThreadProc& proc, const char* name, void* param)
{
    m_proc = proc;
    m_name = name ? name : "";
    m_param = param;
}

void CKtThread::SetPriority(int priority)
{
    m_priority = priority;
}

bool CKtThread::Start(unsigned int)
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_proc)
        return false;
    if (m_thread.joinable())
    {
        // A thread whose procedure has returned may be started again.
        if (!m_exitEvent->Wait(0))
            return false;
        m_thread.join();
    }
    m_stopEvent->Reset();
    m_exitEvent->Reset();
    IKtEvent* stopEvent = m_stopEvent;
    IKtEvent* exitEvent = m_exitEvent;
    stopEvent->AddRef();
    exitEvent->AddRef();
    KtLogUtils::PrintLog(KtLogUtils::eLogDebug, "Thread %s starts, priority hint %d", m_name.c_str(), m_priority);
    // pthread names are at most 15 characters.
    std::string name = m_name.substr(0, 15);
    try
    {
        m_thread = std::thread([proc = m_proc, param = m_param, name, stopEvent, exitEvent]() mutable {
            if (!name.empty())
                pthread_setname_np(pthread_self(), name.c_str());
            proc(param, stopEvent);
            exitEvent->Set();
            KtSafeRelease(&stopEvent);
            KtSafeRelease(&exitEvent);
        });
    }
    catch (const std::system_error&)
    {
        stopEvent->Release();
        exitEvent->Release();
        return false;
    }
    return true;
}

void CKtThread::Stop()
{
    m_stopEvent->Set();
}

bool CKtThread::WaitExit(unsigned int timeout)
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        if (!m_thread.joinable())
            return true;
    }
    if (!m_exitEvent->Wait(timeout))
        return false;
    _Join();
    return true;
}

void CKtThread::_Join()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_thread.joinable())
        return;
    // The procedure released the last reference on its own thread: it cannot join
    // itself, and it holds its own references on the events, so it may run on alone.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}
