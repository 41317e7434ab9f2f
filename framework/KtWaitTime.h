// Time-out conventions shared by the waiting primitives.
#ifndef KT_FRAMEWORK_WAIT_TIME_H
#define KT_FRAMEWORK_WAIT_TIME_H

#include <chrono>

namespace KtWaitTime
{
// A time-out of this many milliseconds waits without limit.
constexpr unsigned int kInfinite = 0xFFFFFFFFu;

// The steady-clock instant timeout ms from now.
inline std::chrono::steady_clock::time_point Deadline(unsigned int timeout)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
}
}

#endif
