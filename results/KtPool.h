// Object pools of result elements: one template, one instantiation per result interface.
#ifndef KT_POOL_H
#define KT_POOL_H

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "KtDetectResult.h"
#include "framework/KtIdleTrim.h"
#include "results/KtResultHostTime.h"
#include "results/KtRingQueue.h"

// Makes the elements of one pool. Thread safety: called with the pool's lock held.
class IKtElementAlloc : public IKtUnknown
{
public:
    // Creates a new element with one reference (owned by the caller); true on success.
    virtual bool AllocElement(void* param, IKtPoolElement** out) = 0;
    // Prepares a recycled element for param; does nothing by default.
    virtual void SetElementParam(IKtPoolElement* element, void* param)
    {
        (void)element;
        (void)param;
    }
};

// Allocates elements of class TElement, with a host time beside it, with its plain
// constructor; param is ignored.
template <typename TElement>
class CKtElementAlloc : public IKtElementAlloc
{
public:
    bool AllocElement(void*, IKtPoolElement** out) override
    {
        if (!out)
            return false;
        *out = new (std::nothrow) CKtTimedElement<TElement>();
        return *out != nullptr;
    }
};

// A pool of elements of interface T.
template <typename T>
class IKtPool : public IKtPoolUnknown
{
public:
    // Hands out a free element, or a new one while fewer than the limit exist; true with *out
    // holding one reference owned by the caller. Never waits. reserved is not used; param goes
    // to the allocator.
    virtual bool QueryPoolElement(unsigned int reserved, void* param, T** out) = 0;
};

// The one pool implementation. Elements accumulate while they are needed; those that stayed
// free through two sweep periods are deleted by the idle sweeper (KtIdleTrim.h), so a burst
// of results does not keep its memory. Each element handed out holds a reference on the pool
// until it comes back, so the pool (and the memory of its elements) is freed once the owner
// has released it and the last result has come home.
// Thread safety: every operation from any thread; m_lock serialises the queues.
template <typename T>
class CKtPool : public IKtPool<T>, public IKtIdleTrimmed
{
public:
    // Creates a pool that allocates with alloc (a reference is added) up to maxCount elements.
    // False, *out null, for a null alloc or a maxCount of 0; false for a null out.
    static bool CreateInstance(IKtElementAlloc* alloc, unsigned int maxCount, IKtPool<T>** out)
    {
        if (!out)
            return false;
        CKtPool* pool = new (std::nothrow) CKtPool();
        if (pool && !pool->_Init(alloc, maxCount))
            KtSafeRelease(&pool);
        if (pool)
            CKtIdleSweeper::Join(pool);
        *out = pool;
        return *out != nullptr;
    }

    bool QueryPoolElement(unsigned int, void* param, T** out) override
    {
        if (!out || !m_alloc)
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        IKtPoolElement* element = nullptr;
        if (!m_freeElements.empty())
        {
            element = m_freeElements.front();
            m_freeElements.pop();
            m_idle.Taken(static_cast<unsigned int>(m_freeElements.size()));
            m_alloc->SetElementParam(element, param);
        }
        else
        {
            if (m_allElements.size() >= m_maxCount)
                return false;
            if (!m_alloc->AllocElement(param, &element) || !element)
                return false;
            m_allElements.push_back(element);
            // Room for every element in the free queue, so recovery never allocates.
            m_freeElements.reserve(m_allElements.size());
        }
        element->SetParent(this);
        // Every element handed out keeps the pool alive, so a result released on a host thread
        // while the factory is being destroyed on another still finds its pool.
        this->AddRef();
        *out = static_cast<T*>(element);
        (*out)->AddRef();
        return true;
    }

    bool RecoveryResource(IKtPoolElement* element) override
    {
        if (!element)
            return false;
        element->ClearResource();
        element->SetParent(nullptr);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_freeElements.push(element);
        }
        // The reference taken when the element was handed out; may destroy the pool, and with it
        // the element, so nothing touches either afterwards.
        this->Release();
        return true;
    }

    // Deletes the free elements that stayed free through the last two sweep periods, the
    // longest free first, a batch at a time so that the lock is held only briefly.
    bool TrimIdle() override
    {
        size_t give = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            give = m_idle.Sweep(static_cast<unsigned int>(m_freeElements.size()));
        }
        const bool freed = give > 0;
        while (give > 0)
        {
            IKtPoolElement* batch[kTrimBatch];
            size_t taken = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                while (taken < kTrimBatch && taken < give && !m_freeElements.empty())
                {
                    IKtPoolElement* element = m_freeElements.front();
                    m_freeElements.pop();
                    std::vector<IKtPoolElement*>::iterator made =
                        std::find(m_allElements.begin(), m_allElements.end(), element);
                    *made = m_allElements.back();
                    m_allElements.pop_back();
                    batch[taken++] = element;
                }
            }
            if (taken == 0)
                break;
            for (size_t i = 0; i < taken; ++i)
                batch[i]->Release(); // the pool's reference, the only one of a free element
            give -= taken;
        }
        return freed;
    }

private:
    static constexpr size_t kTrimBatch = 64;

    CKtPool() : m_maxCount(0xFFFFFFFF), m_alloc(nullptr) {}
    ~CKtPool() override
    {
        CKtIdleSweeper::Leave(this);
        for (IKtPoolElement* element : m_allElements)
        {
            element->SetParent(nullptr);
            element->Release();
        }
        m_allElements.clear();
        KtSafeRelease(&m_alloc);
    }

    bool _Init(IKtElementAlloc* alloc, unsigned int maxCount)
    {
        if (!alloc || maxCount == 0)
            return false;
        KtSafeRelease(&m_alloc);
        m_alloc = alloc;
        m_alloc->AddRef();
        m_maxCount = maxCount;
        return true;
    }

    std::mutex m_lock;                           // guards m_allElements, m_freeElements and m_idle
    std::vector<IKtPoolElement*> m_allElements;   // every element the pool holds; each entry holds the pool's reference
    CKtRingQueue<IKtPoolElement*> m_freeElements; // cleared elements ready for reuse, FIFO; no reference of their own
    CKtIdleCount m_idle;                          // of m_freeElements
    unsigned int m_maxCount;                     // most elements the pool may allocate
    IKtElementAlloc* m_alloc;                    // one reference held
};

#endif
