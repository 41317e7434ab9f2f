// Collects the library's log lines while it lives, so a test can look for exact lines,
// prefixes or texts. Make it before, and let it go after, every component whose threads
// log: no call of its sink then outlives it.
#ifndef KT_TEST_LOG_CAPTURE_H
#define KT_TEST_LOG_CAPTURE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "KtKernel.h"

// Thread safety: every operation from any thread; the sink runs on the logging thread.
class CTestLogCapture
{
public:
    // Logs at level and below reach the capture; the destructor restores the level that
    // was set before and the default sink.
    explicit CTestLogCapture(int level = KtLogUtils::eLogDebug) : m_savedLevel(KtLogUtils::GetLogLevel())
    {
        KtLogUtils::SetLogLevel(level);
        KtLogUtils::SetLogSink(&CTestLogCapture::Sink, this);
    }
    ~CTestLogCapture()
    {
        KtLogUtils::SetLogSink(nullptr, nullptr);
        KtLogUtils::SetLogLevel(m_savedLevel);
    }
    CTestLogCapture(const CTestLogCapture&) = delete;
    CTestLogCapture& operator=(const CTestLogCapture&) = delete;

    // Lines equal to line.
    size_t Count(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return _Count(line);
    }
    bool Contains(const std::string& line) { return Count(line) > 0; }
    // Lines that begin with prefix.
    size_t CountPrefix(const std::string& prefix)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t count = 0;
        for (const std::string& logged : m_lines)
            count += logged.compare(0, prefix.size(), prefix) == 0;
        return count;
    }
    // Lines that hold text anywhere.
    std::vector<std::string> Containing(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> found;
        for (const std::string& logged : m_lines)
            if (logged.find(text) != std::string::npos)
                found.push_back(logged);
        return found;
    }
    bool HasText(const std::string& text) { return !Containing(text).empty(); }
    // Waits up to timeoutMs for a line equal to line; true when one was logged.
    bool WaitFor(const std::string& line, unsigned int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return _Count(line) > 0; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    static void Sink(int, const char* line, void* user)
    {
        CTestLogCapture* self = static_cast<CTestLogCapture*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_lines.push_back(line);
        self->m_changed.notify_all();
    }
    size_t _Count(const std::string& line) const
    {
        size_t count = 0;
        for (const std::string& logged : m_lines)
            count += logged == line;
        return count;
    }

    const int m_savedLevel;
    std::mutex m_lock; // guards m_lines
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

#endif
