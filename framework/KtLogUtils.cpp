// Logging. The level is an atomic read before anything else, so calls above it cost
// one load; lines are formatted on the caller's stack and handed to the sink.
#include "KtKernel.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace
{
std::atomic<int> g_logLevel(KtLogUtils::eLogWarning);

// Lines longer than this are formatted into a heap buffer instead.
constexpr size_t kStackLineBytes = 1024;

const char* LevelName(int level)
{
    static const char* const names[] = {"?", "E", "W", "I", "D"};
    return (level >= 1 && level <= 4) ? names[level] : names[0];
}

void StderrSink(int level, const char* line, void*)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    // Many formats end in "\r\n"; the sink ends every line with one "\n" of its own.
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        --length;
    // One fprintf per line: stdio locks the stream, so lines from threads do not mix.
    fprintf(stderr, "%s.%03ld [%s] [%ld] %.*s\n", stamp, static_cast<long>(now.tv_usec / 1000),
            LevelName(level), static_cast<long>(syscall(SYS_gettid)), static_cast<int>(length), line);
}

struct SKtSinkSlot
{
    // Guards sink and user; held shared for the whole sink call, so that SetLogSink returns
    // only once no call is still running in the previous sink.
    std::shared_mutex mutex;
    KtLogUtils::KtLogSink sink = StderrSink;
    void* user = nullptr;
};

SKtSinkSlot& SinkSlot()
{
    static SKtSinkSlot slot;
    return slot;
}
}

namespace KtLogUtils
{
void PrintLog(int level, const char* format, ...)
{
    if (level > g_logLevel.load(std::memory_order_relaxed) || !format)
        return;
    char stackLine[kStackLineBytes];
    va_list args;
    va_start(args, format);
    va_list retry;
    va_copy(retry, args);
    int length = vsnprintf(stackLine, sizeof(stackLine), format, args);
    va_end(args);
    const char* line = stackLine;
    std::vector<char> longLine;
    if (length < 0)
        line = "(unformattable log line)";
    else if (static_cast<size_t>(length) >= sizeof(stackLine))
    {
        longLine.resize(static_cast<size_t>(length) + 1);
        vsnprintf(longLine.data(), longLine.size(), format, retry);
        line = longLine.data();
    }
    va_end(retry);

    SKtSinkSlot& slot = SinkSlot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    slot.sink(level, line, slot.user);
}

void SetLogLevel(int level)
{
    g_logLevel.store(level, std::memory_order_relaxed);
}

int GetLogLevel()
{
    return g_logLevel.load(std::memory_order_relaxed);
}

void SetLogSink(KtLogSink sink, void* user)
{
    SKtSinkSlot& slot = SinkSlot();
    std::unique_lock<std::shared_mutex> lock(slot.mutex);
    slot.sink = sink ? sink : StderrSink;
    slot.user = sink ? user : nullptr;
}
}
