// A holder of one reference on a library object: copying adds a reference, destruction
// gives it back. Lets lambdas and Python objects share a device or a result safely.
#ifndef KTPY_HELD_H
#define KTPY_HELD_H

#include <utility>

#include "KtUnknown.h"

template <typename T> class CHeld
{
public:
    CHeld() = default;
    // Takes over a reference the caller owns (as factories hand them out).
    static CHeld Adopt(T* object)
    {
        CHeld held;
        held.m_object = object;
        return held;
    }
    // Adds a reference of its own on object.
    static CHeld Share(T* object)
    {
        KtSafeAddRef(object);
        return Adopt(object);
    }
    CHeld(const CHeld& other) : m_object(other.m_object) { KtSafeAddRef(m_object); }
    CHeld(CHeld&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    CHeld& operator=(CHeld other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~CHeld() { KtSafeRelease(&m_object); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Gives back the reference now.
    void Reset() { KtSafeRelease(&m_object); }

private:
    T* m_object = nullptr; // one reference held
};

#endif
