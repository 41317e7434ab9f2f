// The host receive time that every pooled result carries beside its interface: the pool's
// allocator makes each element as CKtTimedElement<T>, so any result class gets it.
#ifndef KT_RESULT_HOST_TIME_H
#define KT_RESULT_HOST_TIME_H

#include <atomic>
#include <cstddef>
#include <typeinfo>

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

// The host time part of a result, or null for a result made elsewhere. The cast across the
// hierarchy is done once per result class and thread: the part lies at a fixed distance from
// the interface within objects of one class, and a stream's results are all of one class, so
// each later lookup is a look at the object's type and an addition.
inline CKtResultHostTime* KtResultHostTimeOf(IKtDetectResult* result)
{
    struct SLastClass
    {
        const std::type_info* type;
        std::ptrdiff_t offset; // from the interface to the part
        bool hasPart;
    };
    thread_local SLastClass last = {nullptr, 0, false};
    if (!result)
        return nullptr;
    const std::type_info* type = &typeid(*result);
    if (type != last.type)
    {
        CKtResultHostTime* part = dynamic_cast<CKtResultHostTime*>(result);
        last.type = type;
        last.hasPart = part != nullptr;
        last.offset = part ? reinterpret_cast<char*>(part) - reinterpret_cast<char*>(result) : 0;
        return part;
    }
    return last.hasPart ? reinterpret_cast<CKtResultHostTime*>(reinterpret_cast<char*>(result) + last.offset) : nullptr;
}

#endif
