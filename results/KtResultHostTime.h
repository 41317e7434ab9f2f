// The host receive time that every pooled result carries beside its interface: the pool's
// allocator makes each element as CKtTimedElement<T>, so any result class gets it.
#ifndef KT_RESULT_HOST_TIME_H
#define KT_RESULT_HOST_TIME_H

#include <atomic>

#include "KtDetectResult.h"

// Thread safety: set on the receive thread before the result is handed out, read on host
// threads afterwards; atomic so that a recycled element is never read half-written.
class CKtResultHostTime
{
public:
    virtual ~CKtResultHostTime() {}
    // Host monotonic time (ns) at which the result's frame was received; 0: none.
    void SetHostTime(unsigned long long hostTime) { m_hostTime.store(hostTime, std::memory_order_relaxed); }
    unsigned long long GetHostTime() const { return m_hostTime.load(std::memory_order_relaxed); }

private:
    std::atomic<unsigned long long> m_hostTime{0};
};

// A pool element of class TElement with a host time.
template <typename TElement>
class CKtTimedElement : public TElement, public CKtResultHostTime
{
};

// The host time part of a result, or null for a result made elsewhere.
inline CKtResultHostTime* KtResultHostTimeOf(IKtDetectResult* result)
{
    return dynamic_cast<CKtResultHostTime*>(result);
}

#endif
