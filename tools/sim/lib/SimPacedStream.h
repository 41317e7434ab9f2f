// The emulated sensor's stream: it runs a step once per frame at a set rate while a host is
// connected, and counts the frames the step sent since the last start. On a sensor with
// several clients it goes to the connections that started it, and ends when none is left. The frames keep an
// absolute schedule: each is due one period after the one before, whatever a step took.
#ifndef SIM_PACED_STREAM_H
#define SIM_PACED_STREAM_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/sim/lib/SimSensor.h"
#include "tools/sim/lib/SimStreamPool.h"

// Thread safety: every operation from any thread, but not from the stream's own step; the
// step runs on a thread of the stream's pool.
class CSimPacedStream
{
public:
    // What one step did with its frame number.
    enum EStep
    {
        eStepSent,  // the frame went out: the next step gets the next number
        eStepRetry, // nothing went out: the next step gets the same number
        eStepEnd    // the stream ends
    };
    typedef std::function<EStep(uint64_t frameNumber)> Step;

    // sensor: not owned, must outlive this object. framesPerSecond: 0 steps as fast as the
    // connection takes the packets. frameLimit: the stream ends after this many frames
    // (0: no limit). step must stay callable until Stop returned or this object is gone.
    // pool: the threads the stream shares with others (not owned, must outlive this
    // object); null: the stream has a thread of its own.
    CSimPacedStream(CSimSensor& sensor, double framesPerSecond, uint64_t frameLimit, const Step& step,
                    CSimStreamPool* pool = nullptr);
    ~CSimPacedStream();
    CSimPacedStream(const CSimPacedStream&) = delete;
    CSimPacedStream& operator=(const CSimPacedStream&) = delete;

    // Starts the stream at frame number 0, ending a running one first.
    void Start();
    // Ends the stream; returns when no step is running.
    void Stop();
    // As a request on connection asks: with one client, Start and Stop. With several, the
    // start adds the connection to those the stream goes to (starting it when it does not
    // run) and the stop takes it away (ending the stream when none is left).
    void StartFor(unsigned int connection);
    void StopFor(unsigned int connection);
    // Sends one frame's bytes where the stream goes; false when nothing went out.
    bool Send(const std::vector<unsigned char>& bytes);

    // Changes the rate of the frames that follow (0: as fast as the connection takes them).
    void SetFramesPerSecond(double framesPerSecond);
    // Held, a running stream sends nothing until it is released (a sensor waiting for an
    // external trigger).
    void SetHeld(bool held);

    bool IsRunning() const;
    // Frames sent since the last start.
    uint64_t FramesSent() const;
    // Waits up to timeoutMs until count frames were sent in the current or last stream.
    bool WaitForFramesSent(uint64_t count, unsigned int timeoutMs) const;

private:
    friend class CSimStreamPool;
    typedef std::chrono::steady_clock Clock;

    // The frame due at now, on a pool thread: runs the step, or waits a little while the
    // stream is held or has no host, and sets when the next frame is due. False when the
    // stream has ended.
    bool _Tick(Clock::time_point now);
    // Takes connection from the audience; true when it was the last one.
    bool _Leave(unsigned int connection);

    CSimSensor& m_sensor; // not owned
    std::atomic<double> m_framesPerSecond;
    std::atomic<bool> m_held;
    const uint64_t m_frameLimit;
    const Step m_step;

    std::mutex m_startLock;                  // serialises starting and stopping
    CSimStreamPool* m_pool;                  // not owned, or m_ownPool
    std::unique_ptr<CSimStreamPool> m_ownPool; // made at the first start without a given pool
    std::atomic<bool> m_running;

    // Used by the pool thread while the stream runs, and by Start while it does not.
    Clock::time_point m_next; // when the next frame is due
    uint64_t m_frameNumber;

    mutable std::mutex m_sentLock; // guards the waits on m_framesSent
    mutable std::condition_variable m_sent;
    std::atomic<uint64_t> m_framesSent;

    std::mutex m_audienceLock;             // guards m_audience, held while a frame goes out
    std::vector<unsigned int> m_audience;  // connections the stream goes to (several clients)
};

#endif
