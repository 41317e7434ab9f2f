// One way for a result to swap an object it holds for another.
#ifndef KT_REPLACE_REFERENCE_H
#define KT_REPLACE_REFERENCE_H

#include "KtUnknown.h"

// Makes held refer to value (null allowed): adds a reference on value first, then gives back
// the one held before, so replacing an object by itself keeps it alive.
template <typename T>
inline void KtReplaceReference(T*& held, T* value)
{
    KtSafeAddRef(value);
    KtSafeRelease(&held);
    held = value;
}

#endif
