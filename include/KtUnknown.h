// The reference-counted component model shared by every object of the SDK,
// and the small text and timing helpers.
#ifndef KT_UNKNOWN_H
#define KT_UNKNOWN_H

#include <atomic>
#include <deque>
#include <list>
#include <queue>
#include <vector>

#include "KtExport.h"

// Base of every component. Born with one reference; the Release that takes the
// count from 1 to 0 destroys the object on the releasing thread.
// Thread safety: AddRef and Release may be called from any thread.
class IKtUnknown
{
public:
    IKtUnknown() : m_refCount(1) {}
    virtual ~IKtUnknown() {}

    // Adds one reference.
    virtual void AddRef() { m_refCount.fetch_add(1); }

    // Gives back one reference and returns the new count; destroys the object at 0.
    virtual unsigned int Release()
    {
        unsigned int before = m_refCount.fetch_sub(1);
        if (before == 1)
        {
            delete this;
            return 0;
        }
        return before - 1;
    }

protected:
    std::atomic<unsigned int> m_refCount;

private:
    IKtUnknown(const IKtUnknown&);
    IKtUnknown& operator=(const IKtUnknown&);
};

// Releases *pp when both pp and *pp are non-null and sets *pp to null.
template <typename T>
inline void KtSafeRelease(T** pp)
{
    if (pp && *pp)
    {
        (*pp)->Release();
        *pp = 0;
    }
}

// Adds a reference to p when it is non-null.
template <typename T>
inline void KtSafeAddRef(T* p)
{
    if (p)
        p->AddRef();
}

// Frees *pp as an array when both pp and *pp are non-null and sets *pp to null.
template <typename T>
inline void KtSafeDeleteArray(T** pp)
{
    if (pp && *pp)
    {
        delete[] * pp;
        *pp = 0;
    }
}

// Container forms: release every element and leave the container empty.
template <typename T>
inline void KtSafeRelease(std::queue<T*>& elements)
{
    while (!elements.empty())
    {
        T* element = elements.front();
        elements.pop();
        KtSafeRelease(&element);
    }
}

template <typename T>
inline void KtSafeRelease(std::vector<T*>& elements)
{
    for (typename std::vector<T*>::iterator it = elements.begin(); it != elements.end(); ++it)
    {
        T* element = *it;
        KtSafeRelease(&element);
    }
    elements.clear();
}

template <typename T>
inline void KtSafeRelease(std::list<T*>& elements)
{
    for (typename std::list<T*>::iterator it = elements.begin(); it != elements.end(); ++it)
    {
        T* element = *it;
        KtSafeRelease(&element);
    }
    elements.clear();
}

// Formats like snprintf into dst, writing at most size bytes including the NUL;
// dst is always terminated when size is at least 1. Returns the snprintf result.
KT_EXTERN_C int _ktsprintf(char* dst, unsigned int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Copies src into the len-byte field dst, cut at len - 1 characters, and fills the
// rest of the field with NUL. Does nothing when dst or src is null or len is 0.
KT_EXTERN_C void _ktstrcpy(char* dst, unsigned int len, const char* src);

// Suspends the calling thread for the given number of milliseconds.
KT_EXTERN_C void KtSleep(unsigned int milliseconds);

#endif
