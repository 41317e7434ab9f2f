/*
 * Disturbs the host on a timer: one thread sleeps until the nearer of two deadlines, then drops
 * the client, sends a state report, or does both. Stop sets m_stopping under m_lock, wakes the
 * thread and joins it, so no call into the sensor from here outlasts Stop.
 */
#include "tools/sim/lib/SimFaults.h"

#include <algorithm>
#include <chrono>

#include "tools/sim/lib/SimSensor.h"

namespace
{
struct SStateReport
{
    unsigned int kind;
    unsigned int subKind;
    unsigned int value;
};

// Sensor coming, temperature 41, memory 63 (percent), eye unstable, eye time-out.
const SStateReport g_stateReports[] = {{1, 0, 1}, {2, 2, 41}, {2, 1, 63}, {1, 0, 3}, {1, 0, 4}};
} // namespace

CSimFaults::CSimFaults(CSimSensor& sensor, const SSimFaultConfig& config) : m_sensor(sensor), m_config(config) {}

CSimFaults::~CSimFaults()
{
    Stop();
}

void CSimFaults::StateReport(unsigned int n, unsigned int& kind, unsigned int& subKind, unsigned int& value)
{
    // The index wraps at the table's five entries: n = 7 picks entry 2, the memory report.
    const SStateReport& report = g_stateReports[n % (sizeof g_stateReports / sizeof g_stateReports[0])];
    kind = report.kind;
    subKind = report.subKind;
    value = report.value;
}

void CSimFaults::Start()
{
    // A second Start without a Stop between them changes nothing.
    if (m_thread.joinable() || (m_config.dropEverySeconds <= 0.0 && m_config.stateEverySeconds <= 0.0))
        return;
    m_stopping = false;
    m_thread = std::thread(&CSimFaults::_Run, this);
}

void CSimFaults::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CSimFaults::_Run()
{
    using Clock = std::chrono::steady_clock;
    auto period = [](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    // A fault that is switched off gets a deadline that is not reached, so the minimum below picks
    // the other one.
    const Clock::time_point never = Clock::time_point::max();
    Clock::time_point nextDrop = m_config.dropEverySeconds > 0 ? Clock::now() + period(m_config.dropEverySeconds) : never;
    Clock::time_point nextState =
        m_config.stateEverySeconds > 0 ? Clock::now() + period(m_config.stateEverySeconds) : never;
    unsigned int reports = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping)
    {
        m_wake.wait_until(lock, std::min(nextDrop, nextState), [this] { return m_stopping; });
        if (m_stopping)
            break;
        const Clock::time_point now = Clock::now();
        // The lock is open during the sensor calls so that Stop can set its flag meanwhile.
        lock.unlock();
        if (now >= nextDrop)
        {
            m_sensor.DropClient();
            // Counted from this wake-up, so missed periods are not made up.
            nextDrop = now + period(m_config.dropEverySeconds);
        }
        if (now >= nextState)
        {
            unsigned int kind = 0;
            unsigned int subKind = 0;
            unsigned int value = 0;
            // The cycle moves on even when no client is there to get the report.
            StateReport(reports++, kind, subKind, value);
            // Only to a connected client: a send would otherwise wait for one.
            if (m_sensor.WaitForClient(0))
                m_sensor.SendStateReport(kind, subKind, value);
            nextState = now + period(m_config.stateEverySeconds);
        }
        lock.lock();
    }
}
