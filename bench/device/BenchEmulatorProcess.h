// Emulated sensors in a child process of the benchmark, so that the benchmark process's own
// CPU time (getrusage RUSAGE_SELF) and allocations are the host's alone. The child is
// forked first thing in main, while the process has a single thread, and takes requests
// over a socket pair: start sensors, report the frames they sent, stop them.
#ifndef KT_BENCH_EMULATOR_PROCESS_H
#define KT_BENCH_EMULATOR_PROCESS_H

#include <arpa/inet.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimStreamPool.h"

namespace KtBench
{
// The processors this process may run on.
inline std::vector<int> AllowedProcessors()
{
    cpu_set_t allowed;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    return cpus;
}

// Runs this process on cpus; the threads it starts later inherit them. False when it cannot.
inline bool RunOn(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The host's processors (host, or else the last hostCount allowed ones) and the emulator's:
// the other allowed ones, or all of them when none are left.
inline void SplitProcessors(std::vector<int>& host, std::vector<int>& emulator, size_t hostCount)
{
    const std::vector<int> cpus = AllowedProcessors();
    if (host.empty())
        host.assign(cpus.end() - static_cast<std::ptrdiff_t>(std::min(hostCount, cpus.size())), cpus.end());
    emulator.clear();
    for (int cpu : cpus)
        if (std::find(host.begin(), host.end(), cpu) == host.end())
            emulator.push_back(cpu);
    if (emulator.empty())
        emulator = cpus;
}

// A comma-separated list of numbers.
inline std::vector<int> ParseNumbers(const char* text)
{
    std::vector<int> values;
    for (const char* at = text; *at;)
    {
        values.push_back(atoi(at));
        const char* comma = strchr(at, ',');
        at = comma ? comma + 1 : at + strlen(at);
    }
    return values;
}

// What the child plays: count sensors on consecutive addresses from firstAddress, each
// streaming frames frames (0: no limit) of points points at framesPerSecond, on
// streamThreads shared threads (0: a thread per sensor).
struct SEmulatedSensors
{
    char firstAddress[16];
    unsigned int count;
    unsigned int points;
    double framesPerSecond;
    uint64_t frames;
    unsigned int streamThreads;
};

class CEmulatorProcess
{
public:
    static constexpr unsigned int kMaxSensors = 64;

    CEmulatorProcess() = default;
    CEmulatorProcess(const CEmulatorProcess&) = delete;
    CEmulatorProcess& operator=(const CEmulatorProcess&) = delete;
    ~CEmulatorProcess()
    {
        if (m_socket >= 0)
            close(m_socket); // the child ends when it reads the end of the socket
        if (m_child > 0)
            waitpid(m_child, nullptr, 0);
    }

    // Forks the child; call while the process has one thread. cpus: the processors the
    // child runs on (empty: those of the parent). False when the fork fails.
    bool Fork(const std::vector<int>& cpus = std::vector<int>())
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        m_child = fork();
        if (m_child < 0)
            return false;
        if (m_child == 0)
        {
            close(pair[0]);
            if (!cpus.empty())
                RunOn(cpus);
            _Serve(pair[1]);
            _exit(0);
        }
        close(pair[1]);
        m_socket = pair[0];
        return true;
    }

    // Starts the sensors; returns once they listen. False when one cannot listen.
    bool Start(const SEmulatedSensors& sensors)
    {
        SRequest request = {eStart, sensors};
        SReply reply;
        return _Ask(request, reply) && reply.ok;
    }
    // Frames each sensor sent since its stream started, in address order, and the CPU time
    // the emulator process used so far (microseconds).
    bool FramesSent(std::vector<uint64_t>& sent, double* cpuMicroseconds = nullptr)
    {
        SRequest request = {eFramesSent, SEmulatedSensors()};
        SReply reply;
        if (!_Ask(request, reply) || !reply.ok)
            return false;
        sent.assign(reply.framesSent, reply.framesSent + reply.count);
        if (cpuMicroseconds)
            *cpuMicroseconds = reply.cpuMicroseconds;
        return true;
    }
    // Stops the sensors and closes their sockets.
    bool Stop()
    {
        SRequest request = {eStop, SEmulatedSensors()};
        SReply reply;
        return _Ask(request, reply) && reply.ok;
    }

private:
    enum ERequest
    {
        eStart,
        eFramesSent,
        eStop
    };
    struct SRequest
    {
        ERequest kind;
        SEmulatedSensors sensors;
    };
    struct SReply
    {
        bool ok;
        unsigned int count;
        double cpuMicroseconds;
        uint64_t framesSent[kMaxSensors];
    };
    struct SSensor
    {
        SSensor(const std::string& address, const SEmulatedSensors& sensors, CSimStreamPool* pool)
            : sensor(address), source(sensors.points, false)
        {
            SSimDeviceConfig config;
            config.clockVariant = 2;
            config.ticksPerFrame = static_cast<uint32_t>(1e6 / sensors.framesPerSecond);
            config.framesPerSecond = sensors.framesPerSecond;
            config.streamFrameLimit = sensors.frames;
            config.streamPool = pool;
            device.reset(new CSimDevice(sensor, config, &source));
            device->Install();
        }
        ~SSensor()
        {
            device.reset();
            sensor.Stop();
        }
        CSimSensor sensor;
        CSimLineSource source;
        std::unique_ptr<CSimDevice> device;
    };

    bool _Ask(const SRequest& request, SReply& reply)
    {
        return send(m_socket, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request) &&
               recv(m_socket, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply);
    }

    // The child's loop: one reply per request, until the parent closes its end.
    static void _Serve(int socket)
    {
        std::unique_ptr<CSimStreamPool> pool;
        std::vector<std::unique_ptr<SSensor>> sensors;
        SRequest request;
        while (recv(socket, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request))
        {
            SReply reply = SReply();
            reply.ok = true;
            if (request.kind == eStart)
            {
                sensors.clear();
                pool.reset(request.sensors.streamThreads ? new CSimStreamPool(request.sensors.streamThreads) : nullptr);
                in_addr first{};
                reply.ok = request.sensors.count <= kMaxSensors &&
                           inet_pton(AF_INET, request.sensors.firstAddress, &first) == 1;
                for (unsigned int i = 0; reply.ok && i < request.sensors.count; ++i)
                {
                    in_addr next{};
                    next.s_addr = htonl(ntohl(first.s_addr) + i);
                    char text[INET_ADDRSTRLEN] = {};
                    inet_ntop(AF_INET, &next, text, sizeof text);
                    sensors.emplace_back(new SSensor(text, request.sensors, pool.get()));
                    reply.ok = sensors.back()->sensor.Start();
                    if (!reply.ok)
                        fprintf(stderr, "emulator: cannot listen on %s\n", text);
                }
            }
            else if (request.kind == eFramesSent)
            {
                reply.count = static_cast<unsigned int>(sensors.size());
                for (size_t i = 0; i < sensors.size(); ++i)
                    reply.framesSent[i] = sensors[i]->device->FramesSent();
                rusage usage;
                getrusage(RUSAGE_SELF, &usage);
                reply.cpuMicroseconds = usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec +
                                        usage.ru_stime.tv_sec * 1e6 + usage.ru_stime.tv_usec;
            }
            else
                sensors.clear();
            if (send(socket, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply))
                break;
        }
        sensors.clear();
        pool.reset();
    }

    pid_t m_child = -1;
    int m_socket = -1;
};
} // namespace KtBench

#endif
