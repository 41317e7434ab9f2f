// The result queue. Takers sleep on a futex word rather than a condition variable: a
// condition variable hands its mutex back marked contended after every wait, so each
// hand-off to a sleeping host would cost a third system call for that mutex's unlock.
#include "device/KtResultQueue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "KtResultCodes.h"

namespace
{
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr uint64_t kNsPerMs = 1000000ull;

// CLOCK_MONOTONIC, which the futex deadline below is measured on, in nanoseconds.
uint64_t MonotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// Sleeps while word still holds expected, until woken or deadlineNs. False once the
// deadline has passed; true otherwise (woken, the word changed, or a signal came).
bool SleepWhile(std::atomic<uint32_t>& word, uint32_t expected, uint64_t deadlineNs)
{
    if (MonotonicNs() >= deadlineNs)
        return false;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
    deadline.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
    const long result = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
                                &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return result == 0 || errno != ETIMEDOUT;
}

void WakeSleepers(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
}

CKtResultQueue::CKtResultQueue(unsigned int limit, uint64_t byteLimit)
    : m_limit(1), m_byteLimit(std::max<uint64_t>(byteLimit, 1)), m_bytes(0), m_wakeGeneration(0), m_wakeCode(KT_OK),
      m_wakeEvents(0), m_sleepers(0), m_depth(0), m_heldBytes(0), m_dropped(0)
{
    SetLimit(limit);
}

CKtResultQueue::~CKtResultQueue()
{
    Clear();
}

void CKtResultQueue::SetLimit(unsigned int limit)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_limit = std::max(limit, 1u);
    m_ring.reserve(std::min(m_limit, kMaxPreallocated));
}

void CKtResultQueue::SetByteLimit(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_byteLimit = std::max<uint64_t>(bytes, 1);
}

bool CKtResultQueue::_PopLocked(IKtDetectResult** out)
{
    if (m_ring.empty())
        return false;
    const SEntry entry = m_ring.front();
    m_ring.pop();
    *out = entry.result;
    m_bytes -= entry.bytes;
    m_depth.store(m_ring.size(), std::memory_order_relaxed);
    m_heldBytes.store(m_bytes, std::memory_order_relaxed);
    return true;
}

uint64_t CKtResultQueue::Push(IKtDetectResult* result, uint64_t bytes)
{
    uint64_t depth = 0;
    for (;;)
    {
        // A stalled host loses the oldest results, not the newest, and not memory. They are
        // released outside the lock, so that a taker never waits for a result's release.
        IKtDetectResult* dropped = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const bool overBytes = !m_ring.empty() && m_bytes + bytes > m_byteLimit;
            if (m_ring.size() >= m_limit || overBytes)
                _PopLocked(&dropped);
            else
            {
                m_ring.push(SEntry{result, bytes});
                m_bytes += bytes;
                depth = m_ring.size();
                m_depth.store(depth, std::memory_order_relaxed);
                m_heldBytes.store(m_bytes, std::memory_order_relaxed);
            }
        }
        if (!dropped)
            break;
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        KtSafeRelease(&dropped);
    }
    // A taker counts itself under the lock before it sleeps, so this sees it whenever the
    // taker found the queue empty before the push above.
    if (m_sleepers.load() != 0)
    {
        m_wakeEvents.fetch_add(1);
        WakeSleepers(m_wakeEvents, 1);
    }
    return depth;
}

int CKtResultQueue::Take(IKtDetectResult** out, unsigned int timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (_PopLocked(out))
        return 0;
    const uint64_t generation = m_wakeGeneration;
    const uint64_t deadlineNs = MonotonicNs() + static_cast<uint64_t>(timeout) * kNsPerMs;
    for (;;)
    {
        // Read under the lock: a push or wake after this look bumps the word after this read.
        const uint32_t events = m_wakeEvents.load();
        m_sleepers.fetch_add(1);
        lock.unlock();
        const bool inTime = SleepWhile(m_wakeEvents, events, deadlineNs);
        lock.lock();
        m_sleepers.fetch_sub(1);
        if (_PopLocked(out))
            return 0;
        if (m_wakeGeneration != generation)
            return m_wakeCode;
        if (!inTime)
            return KT_E_TIMEOUT;
    }
}

bool CKtResultQueue::TryTake(IKtDetectResult** out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return _PopLocked(out);
}

void CKtResultQueue::Wake(int code)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_wakeGeneration;
        m_wakeCode = code;
    }
    m_wakeEvents.fetch_add(1);
    WakeSleepers(m_wakeEvents, INT_MAX);
}

void CKtResultQueue::Clear()
{
    IKtDetectResult* result = nullptr;
    while (TryTake(&result))
        KtSafeRelease(&result);
}
