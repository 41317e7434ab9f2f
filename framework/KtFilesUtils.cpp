// File names in the current directory.
#include "KtKernel.h"

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace
{
constexpr size_t kFileNameBytes = 256;
}

namespace KtFilesUtils
{
void MakeCurDirFileName(const char* baseName, const char* extension, char* buffer)
{
    if (!buffer)
        return;
    const char* base = baseName ? baseName : "";
    const char* ext = extension ? extension : "";
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof(directory)))
    {
        int length = snprintf(buffer, kFileNameBytes, "%s/%s.%s", directory, base, ext);
        if (length >= 0 && static_cast<size_t>(length) < kFileNameBytes)
            return;
    }
    // Without the directory's name, or when it does not fit, a relative path still names
    // the file in the current directory; a cut absolute path could name another directory.
    snprintf(buffer, kFileNameBytes, "./%s.%s", base, ext);
}
}
