// The resident memory of the test process, to show that freed memory went back to the system.
#ifndef KT_TEST_PROCESS_MEMORY_H
#define KT_TEST_PROCESS_MEMORY_H

#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace KtTestMemory
{
// False in sanitizer builds: their allocators keep freed memory (in quarantine or caches of
// their own), so the resident size says nothing about what the code gave back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeFollowsFrees = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSizeFollowsFrees = false;
#else
constexpr bool kResidentSizeFollowsFrees = true;
#endif
#else
constexpr bool kResidentSizeFollowsFrees = true;
#endif

// Resident bytes of this process; 0 when they cannot be read.
inline uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t totalPages = 0;
    uint64_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages))
        return 0;
    return residentPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}
}

#endif
