#include "tools/sim/lib/SimPacedStream.h"

#include <algorithm>

namespace
{
// How often a held stream, or one without a host, looks again.
constexpr std::chrono::milliseconds kIdleLookMs(1);
}

CSimPacedStream::CSimPacedStream(CSimSensor& sensor, double framesPerSecond, uint64_t frameLimit, const Step& step,
                                 CSimStreamPool* pool)
    : m_sensor(sensor), m_framesPerSecond(framesPerSecond), m_held(false), m_frameLimit(frameLimit), m_step(step),
      m_pool(pool), m_running(false), m_frameNumber(0), m_framesSent(0)
{
    m_sensor.SetConnectionHook(this, [this](unsigned int connection) {
        if (m_sensor.IsMultiClient() && _Leave(connection))
            Stop();
    });
}

CSimPacedStream::~CSimPacedStream()
{
    m_sensor.SetConnectionHook(this, SimConnectionHook());
    Stop();
}

void CSimPacedStream::StartFor(unsigned int connection)
{
    if (!m_sensor.IsMultiClient())
        return Start();
    {
        std::lock_guard<std::mutex> lock(m_audienceLock);
        if (std::find(m_audience.begin(), m_audience.end(), connection) == m_audience.end())
            m_audience.push_back(connection);
    }
    // Joining a running stream leaves it as it is, for the connections already watching it.
    if (!m_running)
        Start();
}

void CSimPacedStream::StopFor(unsigned int connection)
{
    if (!m_sensor.IsMultiClient() || _Leave(connection))
        Stop();
}

bool CSimPacedStream::_Leave(unsigned int connection)
{
    std::lock_guard<std::mutex> lock(m_audienceLock);
    const auto found = std::find(m_audience.begin(), m_audience.end(), connection);
    if (found == m_audience.end())
        return false;
    m_audience.erase(found);
    return m_audience.empty();
}

bool CSimPacedStream::Send(const std::vector<unsigned char>& bytes)
{
    if (!m_sensor.IsMultiClient())
        return m_sensor.SendRawNow(bytes);
    std::lock_guard<std::mutex> lock(m_audienceLock);
    bool sent = false;
    for (const unsigned int connection : m_audience)
        sent = m_sensor.SendRawTo(connection, bytes) || sent;
    return sent;
}

void CSimPacedStream::Start()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    m_running = false;
    if (m_pool)
        m_pool->_Remove(*this);
    m_frameNumber = 0;
    m_framesSent = 0;
    // Running from here on, as a host that saw the start answered expects.
    m_running = true;
    if (!m_pool)
    {
        m_ownPool.reset(new CSimStreamPool(1));
        m_pool = m_ownPool.get();
    }
    m_pool->_Add(*this);
}

void CSimPacedStream::Stop()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    m_running = false;
    if (m_pool)
        m_pool->_Remove(*this);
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

bool CSimPacedStream::_Tick(Clock::time_point now)
{
    if (!m_running || (m_frameLimit != 0 && m_frameNumber >= m_frameLimit))
    {
        m_running = false;
        return false;
    }
    // The rate is read for every frame, so that a new one takes effect at once. A stream
    // that fell behind catches up at most one period's worth.
    const double rate = m_framesPerSecond;
    if (rate > 0)
    {
        const Clock::duration period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        m_next = std::max(m_next + period, now - period);
    }
    else
        m_next = now;
    if (m_held || !m_sensor.WaitForClient(0))
    {
        // Held, or no connection now: the stream resumes when released or the host is back.
        m_next = std::max(m_next, now + kIdleLookMs);
        return true;
    }
    const EStep step = m_step(m_frameNumber);
    if (step == eStepEnd)
    {
        m_running = false;
        return false;
    }
    if (step == eStepRetry)
        return true;
    ++m_frameNumber;
    {
        std::lock_guard<std::mutex> lock(m_sentLock);
        m_framesSent = m_frameNumber;
    }
    m_sent.notify_all();
    if (m_frameLimit != 0 && m_frameNumber >= m_frameLimit)
    {
        m_running = false;
        return false;
    }
    return true;
}
