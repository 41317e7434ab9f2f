// The threads that emulated sensors stream on: each paced stream runs on one thread of a
// pool, and one thread serves several streams, sending each frame when it falls due.
#ifndef SIM_STREAM_POOL_H
#define SIM_STREAM_POOL_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CSimPacedStream;

// Thread safety: every operation from any thread. A stream's steps run on one of the
// pool's threads; a step that blocks (a host that does not read) delays the other streams
// of that thread.
class CSimStreamPool
{
public:
    // Starts threadCount threads (at least one).
    explicit CSimStreamPool(unsigned int threadCount);
    // Every stream that runs on the pool must be stopped or destroyed first.
    ~CSimStreamPool();
    CSimStreamPool(const CSimStreamPool&) = delete;
    CSimStreamPool& operator=(const CSimStreamPool&) = delete;

    unsigned int ThreadCount() const { return static_cast<unsigned int>(m_workers.size()); }
    // Streams running on the pool now.
    unsigned int StreamCount() const;

private:
    friend class CSimPacedStream;
    struct SWorker
    {
        std::mutex lock;                         // guards the members below
        std::condition_variable changed;         // a stream came or went, or the pool stops
        std::vector<CSimPacedStream*> streams;   // not owned
        CSimPacedStream* stepping = nullptr;     // the stream whose step runs now (not owned)
        bool stopping = false;
        std::thread thread;
    };

    // Runs stream, whose first frame is due at once, on the thread with the fewest streams.
    void _Add(CSimPacedStream& stream);
    // Takes stream off its thread; returns when no step of it runs. Not from a step.
    void _Remove(CSimPacedStream& stream);
    // One thread: runs the step of the stream whose frame is due first, or sleeps until then.
    void _Run(SWorker& worker);

    std::vector<std::unique_ptr<SWorker>> m_workers;
};

#endif
