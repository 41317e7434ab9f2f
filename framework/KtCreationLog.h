// The one error line of an exported creation function that fails, so that a host whose
// call returned false learns why.
#ifndef KT_CREATION_LOG_H
#define KT_CREATION_LOG_H

#include "KtKernel.h"

// Returns created; when it is false, logs at error level that function's out pointer was
// null or that the object could not be made.
inline bool KtLogCreation(const char* function, bool created, const void* out)
{
    if (!created)
        KtLogUtils::PrintLog(KtLogUtils::eLogError,
                             out ? "%s: the object cannot be made: out of memory or threads\n"
                                 : "%s: the out pointer is null\n",
                             function);
    return created;
}

#endif
