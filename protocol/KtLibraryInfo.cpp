// The library's version text, for hosts that log what they loaded.
#include "KtExport.h"

KT_EXTERN_C const char* KtGetLibraryVersion()
{
    return "1.0.0";
}
