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
    char directory[PATH_MAX];
    if (!getcwd(directory, sizeof(directory)))
        directory[0] = '\0';
    // snprintf cuts the path to the buffer and always terminates it.
    snprintf(buffer, kFileNameBytes, "%s/%s.%s", directory, baseName ? baseName : "",
             extension ? extension : "");
}
}
