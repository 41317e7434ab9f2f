#include "tools/sim/lib/SimPacedStream.h"

#include <algorithm>
#include <chrono>

namespace
{
constexpr unsigned int kClientPollMs = 1;
}

CSimPacedStream::CSimPacedStream(CSimSensor& sensor, double framesPerSecond, uint64_t frameLimit, const Step& step)
    : m_sensor(sensor), m_framesPerSecond(framesPerSecond), m_held(false), m_frameLimit(frameLimit), m_step(step),
      m_running(false), m_framesSent(0)
{
}

CSimPacedStream::~CSimPacedStream()
{
    Stop();
}

void CSimPacedStream::Start()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_thread.joinable())
    {
        _Halt();
        m_thread.join();
    }
    m_framesSent = 0;
    m_running = true;
    m_thread = std::thread(&CSimPacedStream::_Run, this);
}

void CSimPacedStream::Stop()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    _Halt();
    if (m_thread.joinable())
        m_thread.join();
}

void CSimPacedStream::_Halt()
{
    m_running = false;
    // Taking the lock orders the store before the paused thread's next check.
    {
        std::lock_guard<std::mutex> lock(m_sentLock);
    }
    m_wake.notify_all();
}

void CSimPacedStream::SetFramesPerSecond(double framesPerSecond)
{
    m_framesPerSecond = framesPerSecond;
}

void CSimPacedStream::SetHeld(bool held)
{
    m_held = held;
}

bool CSimPacedStream::IsRunning() const
{
    return m_running;
}

uint64_t CSimPacedStream::FramesSent() const
{
    return m_framesSent;
}

bool CSimPacedStream::WaitForFramesSent(uint64_t count, unsigned int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_sentLock);
    return m_sent.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_framesSent >= count; });
}

void CSimPacedStream::_Run()
{
    typedef std::chrono::steady_clock Clock;
    Clock::time_point next = Clock::now();
    uint64_t frameNumber = 0;
    while (m_running && (m_frameLimit == 0 || frameNumber < m_frameLimit))
    {
        // The rate is read for every frame, so that a new one takes effect at once.
        const double rate = m_framesPerSecond;
        const Clock::duration period =
            rate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate))
                     : Clock::duration::zero();
        if (period != Clock::duration::zero())
        {
            std::unique_lock<std::mutex> lock(m_sentLock);
            if (m_wake.wait_until(lock, next, [&] { return !m_running.load(); }))
                break;
            next = std::max(next + period, Clock::now() - period);
        }
        if (m_held)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(kClientPollMs));
            continue;
        }
        if (!m_sensor.WaitForClient(0))
        {
            // No connection now: the stream resumes when the host is back.
            std::this_thread::sleep_for(std::chrono::milliseconds(kClientPollMs));
            continue;
        }
        const EStep step = m_step(frameNumber);
        if (step == eStepEnd)
            break;
        if (step == eStepRetry)
            continue;
        ++frameNumber;
        {
            std::lock_guard<std::mutex> lock(m_sentLock);
            m_framesSent = frameNumber;
        }
        m_sent.notify_all();
    }
    m_running = false;
}
