// GUID texts from the kernel's random source.
#include "KtKernel.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <sys/random.h>

namespace
{
// Fills the bytes from getrandom, or from a seeded generator where it is unavailable.
void RandomBytes(unsigned char* bytes, size_t count)
{
    size_t filled = 0;
    for (int attempt = 0; attempt < 8 && filled < count; ++attempt)
    {
        ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got > 0)
            filled += static_cast<size_t>(got);
        else if (got < 0 && errno != EINTR)
            break;
    }
    if (filled == count)
        return;
    static std::mutex generatorMutex; // guards generator
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(generatorMutex);
    for (size_t i = filled; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(generator());
}
}

namespace KtStringUtils
{
void CreateGUID(char* buffer)
{
    if (!buffer)
        return;
    unsigned char b[16];
    RandomBytes(b, sizeof(b));
    // Random GUID: version 4, variant 10xx.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    snprintf(buffer, 64,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
             b[14], b[15]);
}
}
