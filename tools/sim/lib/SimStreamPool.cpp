/*
 * Spreads paced streams over a fixed set of worker threads. _Add puts a stream in one worker's
 * list; that worker's _Run loop picks the earliest m_next, sleeps until then and calls _Tick. Each
 * worker has its own lock, and its one condition variable wakes both the sleeping loop and a
 * waiting _Remove.
 */
#include "tools/sim/lib/SimStreamPool.h"

#include <algorithm>
#include <functional>

#include "tools/sim/lib/SimPacedStream.h"

CSimStreamPool::CSimStreamPool(unsigned int threadCount)
{
    // A threadCount of 0 still gives one worker; _Add relies on this, as chosen would otherwise
    // stay null.
    for (unsigned int i = 0; i < std::max(1u, threadCount); ++i)
        m_workers.emplace_back(new SWorker);
    for (const std::unique_ptr<SWorker>& worker : m_workers)
        worker->thread = std::thread(&CSimStreamPool::_Run, this, std::ref(*worker));
}

CSimStreamPool::~CSimStreamPool()
{
    for (const std::unique_ptr<SWorker>& worker : m_workers)
    {
        {
            // Setting the flag under the lock keeps the wake-up from falling between the loop's
            // check and its wait.
            std::lock_guard<std::mutex> lock(worker->lock);
            worker->stopping = true;
        }
        worker->changed.notify_all();
        worker->thread.join();
    }
}

unsigned int CSimStreamPool::StreamCount() const
{
    size_t count = 0;
    for (const std::unique_ptr<SWorker>& worker : m_workers)
    {
        std::lock_guard<std::mutex> lock(worker->lock);
        count += worker->streams.size();
    }
    return static_cast<unsigned int>(count);
}

// Locks one worker at a time, so the counts may be outdated when the stream is added. With 3, 1
// and 1 streams, the second worker is chosen.
void CSimStreamPool::_Add(CSimPacedStream& stream)
{
    SWorker* chosen = nullptr;
    size_t fewest = 0;
    for (const std::unique_ptr<SWorker>& worker : m_workers)
    {
        std::lock_guard<std::mutex> lock(worker->lock);
        if (!chosen || worker->streams.size() < fewest)
        {
            chosen = worker.get();
            fewest = worker->streams.size();
        }
    }
    {
        std::lock_guard<std::mutex> lock(chosen->lock);
        stream.m_next = CSimPacedStream::Clock::now();
        chosen->streams.push_back(&stream);
    }
    chosen->changed.notify_all();
}

void CSimStreamPool::_Remove(CSimPacedStream& stream)
{
    for (const std::unique_ptr<SWorker>& worker : m_workers)
    {
        std::unique_lock<std::mutex> lock(worker->lock);
        worker->streams.erase(std::remove(worker->streams.begin(), worker->streams.end(), &stream),
                              worker->streams.end());
        // The stream is already off the list, so the loop cannot pick it again. Called from a
        // step, this would wait forever, because stepping clears only after _Tick returns.
        worker->changed.wait(lock, [&] { return worker->stepping != &stream; });
    }
}

void CSimStreamPool::_Run(SWorker& worker)
{
    std::unique_lock<std::mutex> lock(worker.lock);
    while (!worker.stopping)
    {
        if (worker.streams.empty())
        {
            worker.changed.wait(lock);
            continue;
        }
        CSimPacedStream* due = *std::min_element(
            worker.streams.begin(), worker.streams.end(),
            [](const CSimPacedStream* a, const CSimPacedStream* b) { return a->m_next < b->m_next; });
        const CSimPacedStream::Clock::time_point now = CSimPacedStream::Clock::now();
        if (due->m_next > now)
        {
            // A stream that comes or goes, or the pool's end, wakes the thread early.
            worker.changed.wait_until(lock, due->m_next);
            continue;
        }
        worker.stepping = due;
        // The list may change during the step, so due is later erased by value, not position.
        lock.unlock();
        const bool goesOn = due->_Tick(now);
        lock.lock();
        worker.stepping = nullptr;
        if (!goesOn)
            worker.streams.erase(std::remove(worker.streams.begin(), worker.streams.end(), due), worker.streams.end());
        // A removal waits for the step to end.
        worker.changed.notify_all();
    }
}
