// Manual- and auto-reset events over a condition variable.
#ifndef KT_FRAMEWORK_EVENT_H
#define KT_FRAMEWORK_EVENT_H

#include <condition_variable>
#include <mutex>

#include "KtKernel.h"

// Thread safety: every operation from any thread.
class CKtEvent : public IKtEvent
{
public:
    // Always succeeds; *out gets one reference.
    static bool CreateInstance(bool manualReset, bool initiallySignalled, IKtEvent** out);

    void Set() override;
    void Reset() override;
    bool Wait(unsigned int timeout) override;

private:
    CKtEvent(bool manualReset, bool initiallySignalled);

    const bool m_manualReset;
    std::mutex m_mutex;              // guards m_signalled
    std::condition_variable m_changed;
    bool m_signalled;
};

#endif
