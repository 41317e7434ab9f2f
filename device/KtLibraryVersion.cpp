#include "KtVersion.h"

// KT_LIBRARY_VERSION comes from the project's version in the build (CMakeLists.txt).
const char* KtGetLibraryVersion()
{
    return KT_LIBRARY_VERSION;
}
