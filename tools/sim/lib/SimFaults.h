// Faults the emulated sensor can play to try a host's resilience: it drops the command
// connection at a fixed period and sends unsolicited state reports.
#ifndef SIM_FAULTS_H
#define SIM_FAULTS_H

#include <condition_variable>
#include <mutex>
#include <thread>

class CSimSensor;

struct SSimFaultConfig
{
    double dropEverySeconds = 0.0;  // close the client connection this often (0: never)
    double stateEverySeconds = 0.0; // send the next state report of a fixed cycle this often (0: never)
};

// Thread safety: Start and Stop from one thread; the faults play on a thread of their own.
class CSimFaults
{
public:
    // sensor: not owned; must outlive Stop.
    CSimFaults(CSimSensor& sensor, const SSimFaultConfig& config);
    ~CSimFaults();
    CSimFaults(const CSimFaults&) = delete;
    CSimFaults& operator=(const CSimFaults&) = delete;

    // Starts playing when any fault is configured.
    void Start();
    // Ends the thread; idempotent.
    void Stop();

    // The state report sent the n-th time (kind, sub-kind, value), cycling through sensor
    // coming, temperature, memory, eye unstable and eye time-out.
    static void StateReport(unsigned int n, unsigned int& kind, unsigned int& subKind, unsigned int& value);

private:
    void _Run();

    CSimSensor& m_sensor;
    const SSimFaultConfig m_config;
    std::mutex m_lock;                // guards m_stopping
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

#endif
