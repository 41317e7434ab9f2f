// The queue of streamed results between the receive thread and the host threads that
// take them: a preallocated ring under a briefly held mutex, with a limit of results and a
// limit of bytes past which the oldest result is dropped, and a sleeping path that the
// producer wakes only when a taker sleeps.
#ifndef KT_DEVICE_RESULT_QUEUE_H
#define KT_DEVICE_RESULT_QUEUE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KtDetectResult.h"
#include "results/KtRingQueue.h"

// Thread safety: every operation from any thread; Push is meant for one producer (the
// receive thread) and Take for any number of host threads at once.
class CKtResultQueue
{
public:
    // A stalled host at 2048 points per frame holds well under 64 MiB: 16 MiB of packets,
    // about 250 frames, each with the records of its decode beside it.
    static constexpr uint64_t kDefaultByteLimit = 16ull << 20;

    explicit CKtResultQueue(unsigned int limit, uint64_t byteLimit = kDefaultByteLimit);
    ~CKtResultQueue();
    CKtResultQueue(const CKtResultQueue&) = delete;
    CKtResultQueue& operator=(const CKtResultQueue&) = delete;

    // Sets how many results are kept (at least 1) and makes room for them now, up to
    // kMaxPreallocated; the room only grows, so a steady stream never allocates.
    void SetLimit(unsigned int limit);
    // Sets how many bytes of results are kept (at least 1; the newest result is kept
    // whatever its size). Takes effect at the next Push.
    void SetByteLimit(uint64_t bytes);
    // Appends result, whose reference passes to the queue and which holds bytes (its
    // packet), after dropping (releasing and counting) the oldest results while the queue
    // is at its limit of results or would pass its limit of bytes; wakes one sleeping taker.
    // Returns the depth after the append.
    uint64_t Push(IKtDetectResult* result, uint64_t bytes = 0);
    // Takes the oldest result into *out (the caller gets its reference): 0. Waits up to
    // timeout ms while the queue is empty: KT_E_TIMEOUT when none came, or the code of a
    // Wake given during the call. A taker that finds a result queued touches no kernel
    // object unless the producer holds the lock at that instant.
    int Take(IKtDetectResult** out, unsigned int timeout);
    // Takes the oldest result without waiting; false when the queue is empty.
    bool TryTake(IKtDetectResult** out);
    // Ends every Take waiting now with code.
    void Wake(int code);
    // Releases every queued result.
    void Clear();

    uint64_t Depth() const { return m_depth.load(std::memory_order_relaxed); }
    // Bytes of the results queued now, as given to Push.
    uint64_t Bytes() const { return m_heldBytes.load(std::memory_order_relaxed); }
    unsigned long long Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // Takers that found the queue empty and sleep, or are about to, now.
    uint32_t Sleepers() const { return m_sleepers.load(); }

    // Most slots SetLimit allocates ahead; past it the ring doubles as the backlog grows.
    static constexpr unsigned int kMaxPreallocated = 1u << 16;

private:
    struct SEntry
    {
        IKtDetectResult* result; // one reference held
        uint64_t bytes;
    };
    bool _PopLocked(IKtDetectResult** out);

    std::mutex m_lock;                   // guards m_ring, m_limit, m_byteLimit, m_bytes, m_wakeGeneration and m_wakeCode
    CKtRingQueue<SEntry> m_ring;
    unsigned int m_limit;
    uint64_t m_byteLimit;
    uint64_t m_bytes;                    // sum of the queued entries' bytes
    uint64_t m_wakeGeneration;           // counts the Wake calls
    int m_wakeCode;                      // what the last Wake returns
    // The futex word takers sleep on: bumped before every wake-up, so that a taker that read
    // it before it last saw the queue empty never sleeps through a result.
    std::atomic<uint32_t> m_wakeEvents;
    std::atomic<uint32_t> m_sleepers;    // takers between their last look at the queue and their return from sleep
    std::atomic<uint64_t> m_depth;       // results queued now
    std::atomic<uint64_t> m_heldBytes;   // m_bytes, for readers without the lock
    std::atomic<unsigned long long> m_dropped;
};

#endif
