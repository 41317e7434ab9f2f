// The emulated sensor's stream thread: it runs a step once per frame at a set rate while a
// host is connected, and counts the frames the step sent since the last start.
#ifndef SIM_PACED_STREAM_H
#define SIM_PACED_STREAM_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/sim/lib/SimSensor.h"

// Thread safety: every operation from any thread; the step runs on the stream's own thread.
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
    CSimPacedStream(CSimSensor& sensor, double framesPerSecond, uint64_t frameLimit, const Step& step);
    ~CSimPacedStream();
    CSimPacedStream(const CSimPacedStream&) = delete;
    CSimPacedStream& operator=(const CSimPacedStream&) = delete;

    // Starts the stream at frame number 0, ending a running one first.
    void Start();
    // Ends the stream; returns when no step is running.
    void Stop();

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
    void _Run();
    // Asks the thread to end and wakes it from its pause.
    void _Halt();

    CSimSensor& m_sensor; // not owned
    std::atomic<double> m_framesPerSecond;
    std::atomic<bool> m_held;
    const uint64_t m_frameLimit;
    const Step m_step;

    std::mutex m_threadLock; // serialises starting and stopping the thread
    std::thread m_thread;
    std::atomic<bool> m_running;

    mutable std::mutex m_sentLock; // guards the waits on m_framesSent
    mutable std::condition_variable m_sent;
    std::condition_variable m_wake; // ends the pause between frames when the stream stops (with m_sentLock)
    std::atomic<uint64_t> m_framesSent;
};

#endif
