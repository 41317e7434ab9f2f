// Text and timing helpers of the component model.
#include "KtUnknown.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

int _ktsprintf(char* dst, unsigned int size, const char* format, ...)
{
    if (!dst || size == 0)
        return 0;
    va_list args;
    va_start(args, format);
    int written = vsnprintf(dst, size, format, args);
    va_end(args);
    dst[size - 1] = '\0';
    return written;
}

void _ktstrcpy(char* dst, unsigned int len, const char* src)
{
    if (!dst || !src || len == 0)
        return;
    size_t copy = strnlen(src, len - 1);
    memcpy(dst, src, copy);
    memset(dst + copy, 0, len - copy);
}

void KtSleep(unsigned int milliseconds)
{
    // nanosleep in 64-bit time: a microsecond count of the argument overflows 32 bits.
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}
