// The version of libKtTavixDevice.
#ifndef KT_VERSION_H
#define KT_VERSION_H

#include "KtExport.h"

// Returns the version of the library that is loaded, "MAJOR.MINOR.PATCH" (for example
// "1.0.0"). MAJOR is the number in the library's SONAME (libKtTavixDevice.so.MAJOR): it
// changes only when the interface changes incompatibly, so a program built against one
// major version never loads another. The string is static and owned by the library, never
// null; the call may come from any thread, before or after any other call.
KT_EXTERN_C const char* KtGetLibraryVersion();

#endif
