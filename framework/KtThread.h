// A thread object over std::thread with a stop event passed to its procedure.
#ifndef KT_FRAMEWORK_THREAD_H
#define KT_FRAMEWORK_THREAD_H

#include <mutex>
#include <string>
#include <thread>

#include "KtKernel.h"

// Thread safety: SetThreadProc, SetPriority, Start and WaitExit on the owner's thread;
// Stop from any thread. Releasing the last reference stops and joins the thread.
class CKtThread : public IKtThread
{
public:
    // *out gets one reference to a thread that is not running; false when out is null
    // or the events cannot be made.
    static bool CreateInstance(IKtThread** out);

    void SetThreadProc(const KtThreadProc& proc, const char* name, void* param) override;
    void SetPriority(int priority) override;
    bool Start(unsigned int flags) override;
    void Stop() override;
    bool WaitExit(unsigned int timeout) override;

private:
    CKtThread();
    ~CKtThread() override;
    bool _Init();
    void _Join();

    KtThreadProc m_proc;
    std::string m_name;
    void* m_param; // handed to the procedure; not owned
    int m_priority; // a hint only: threads run at the process's scheduling priority
    IKtEvent* m_stopEvent; // one reference held; the running thread holds another
    IKtEvent* m_exitEvent; // one reference held; set once the procedure has returned
    std::mutex m_threadMutex; // guards m_thread (Start, join)
    std::thread m_thread;
};

#endif
