// tavix publish at plant scale: 16 emulated sensors x 1000 frames per second x 2048 points
// (tavix-sim, another process) through one tavix publish pinned to two CPUs, with one
// ZeroMQ subscriber and per-frame MQTT summaries to a mosquitto broker, whose subscriber
// takes them all (both subscribers in this process, off the publisher's CPUs). Everything
// runs on the loopback of a private network namespace; without one (not root) it skips.
//
// Per run, over a window after warm-up: frames the sensors sent (the span of each sensor's
// frame indexes at the subscriber), frames the subscriber received, their ratio (target
// 1.000: no drop), the publisher's own drop count, and the publisher's CPU time per frame
// (from /proc over the window). The reference, measured in the same run: the same stream
// published to MQTT alone, CPU per frame and the ratio of the two.
//
//   build/bench/bench_publish [--sensors 16] [--fps 1000] [--points 2048] [--seconds 5]
//                             [--repetitions 5] [--hwm 10000] [--cpus 0,1]
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/publish/MqttClient.h"
#include "tools/publish/ZmqPointPublisher.h"

namespace
{
using Clock = std::chrono::steady_clock;

const char* const kBroker = "/usr/sbin/mosquitto";
const char* const kFirstSensor = "127.0.2.1";
const char* const kBrokerAddress = "127.0.2.200";
const char* const kPointsEndpoint = "tcp://127.0.2.201:5556";

struct SOptions
{
    unsigned int sensors = 16;
    unsigned int fps = 1000;
    unsigned int points = 2048;
    double seconds = 5;
    int repetitions = 5;
    int highWaterMark = 10000;
    std::vector<int> cpus; // of the publisher; default: the first two this process may use
};

// The figures of one run.
struct SRunFigures
{
    double window = 0;            // seconds
    uint64_t sensorFrames = 0;    // frames the sensors sent in the window
    uint64_t received = 0;        // ZeroMQ frames the subscriber received in the window
    uint64_t summaries = 0;       // MQTT summaries the broker's subscriber received in the window
    uint64_t zmqDropped = 0;      // the publisher's count, whole run
    double cpuSeconds = 0;        // the publisher's CPU time in the window
    double systemSeconds = 0;     // the part of it spent in the kernel
    bool ok = false;
};

std::vector<int> AllowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

void Pin(pid_t pid, const std::vector<int>& cpus)
{
    if (cpus.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

// Starts a program (no shell) on cpus with its output in log; its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<int>& cpus, const std::string& log)
{
    // Everything the child needs is made before the fork: other threads may hold locks.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (!cpus.empty())
        sched_setaffinity(0, sizeof set, &set);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
    {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

// Sends signal and reaps the program, killing it after 10 s.
void Stop(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    kill(pid, signal);
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// User plus system CPU seconds of a running process, from /proc; system: the kernel's part.
double CpuSeconds(pid_t pid, double& system)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    system = static_cast<double>(stime) / tick;
    return static_cast<double>(utime + stime) / tick;
}

// A private network namespace with its loopback up, for this process and its children.
bool EnterNamespace()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags |= IFF_UP) &&
                    ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        close(fd);
    return up;
}

// The ZeroMQ subscriber: counts whole, well-formed frames and, while the window is open,
// each sensor's first and last frame index.
class CSubscriber
{
public:
    explicit CSubscriber(const std::vector<int>& cpus) : m_thread([this, cpus] { _Run(cpus); }) {}
    ~CSubscriber()
    {
        m_stop = true;
        m_thread.join();
    }

    void OpenWindow()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_spans.clear();
        m_windowReceived = 0;
        m_open = true;
    }
    // Closes the window: frames received in it and frames the sensors sent meanwhile.
    void CloseWindow(uint64_t& received, uint64_t& sent)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = false;
        received = m_windowReceived;
        sent = 0;
        for (const auto& span : m_spans)
            sent += span.second.last - span.second.first + 1;
    }
    size_t Topics()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_topics;
    }
    void ResetTopics()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.clear();
        m_topics = 0;
    }
    uint64_t Malformed() const { return m_malformed; }

private:
    struct SSpan
    {
        uint64_t first;
        uint64_t last;
    };

    void _Run(const std::vector<int>& cpus)
    {
        Pin(0, cpus);
        void* context = zmq_ctx_new();
        void* socket = zmq_socket(context, ZMQ_SUB);
        const int highWaterMark = 100000;
        const int linger = 0;
        zmq_setsockopt(socket, ZMQ_RCVHWM, &highWaterMark, sizeof highWaterMark);
        zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
        zmq_setsockopt(socket, ZMQ_SUBSCRIBE, "", 0);
        zmq_connect(socket, kPointsEndpoint);
        zmq_msg_t topic, body;
        zmq_msg_init(&topic);
        zmq_msg_init(&body);
        while (!m_stop)
        {
            zmq_pollitem_t item = {socket, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 100) <= 0)
                continue;
            if (zmq_msg_recv(&topic, socket, 0) < 0 || !zmq_msg_more(&topic) || zmq_msg_recv(&body, socket, 0) < 0)
                continue;
            SZmqPointHeader header{};
            const size_t size = zmq_msg_size(&body);
            if (size >= sizeof header)
                memcpy(&header, zmq_msg_data(&body), sizeof header);
            if (header.magic != kZmqPointMagic || size != header.headerBytes + header.pointCount * kZmqBytesPerPoint)
            {
                ++m_malformed;
                continue;
            }
            const std::string name(static_cast<const char*>(zmq_msg_data(&topic)), zmq_msg_size(&topic));
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_seen.emplace(name, true).second)
                ++m_topics;
            if (!m_open)
                continue;
            ++m_windowReceived;
            auto span = m_spans.find(name);
            if (span == m_spans.end())
                m_spans[name] = {header.frameIndex, header.frameIndex};
            else
                span->second.last = std::max(span->second.last, header.frameIndex);
        }
        zmq_msg_close(&topic);
        zmq_msg_close(&body);
        zmq_close(socket);
        zmq_ctx_term(context);
    }

    std::mutex m_lock; // guards the members below, up to m_stop
    std::map<std::string, SSpan> m_spans;
    std::map<std::string, bool> m_seen;
    size_t m_topics = 0;
    uint64_t m_windowReceived = 0;
    bool m_open = false;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_malformed{0};
    std::thread m_thread;
};

// The publisher's count of dropped ZeroMQ frames from its closing line.
uint64_t ZmqDropped(const std::string& log)
{
    const size_t at = log.rfind(" frames published, ");
    return at == std::string::npos ? 0 : std::strtoull(log.c_str() + at + 19, nullptr, 10);
}

// One run of tavix publish; zmq: with the ZeroMQ outlet (else MQTT alone).
SRunFigures RunOnce(const SOptions& options, bool zmq, CSubscriber& subscriber,
                    const std::atomic<uint64_t>& summaries, const std::string& log)
{
    SRunFigures figures;
    std::vector<std::string> args = {KT_TAVIX_PATH, "publish"};
    for (unsigned int i = 1; i <= options.sensors; ++i)
        args.push_back("127.0.2." + std::to_string(i));
    args.insert(args.end(), {"--mqtt", kBrokerAddress});
    if (zmq)
        args.insert(args.end(), {"--zmq", kPointsEndpoint, "--zmq-hwm", std::to_string(options.highWaterMark)});
    subscriber.ResetTopics();
    const uint64_t summariesBefore = summaries;
    const pid_t publisher = Spawn(args, options.cpus, log);
    // Warm-up: every sensor streams, then one more second.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline &&
           (zmq ? subscriber.Topics() < options.sensors
                : summaries - summariesBefore < 100ull * options.sensors))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Clock::now() >= deadline)
    {
        Stop(publisher, SIGKILL);
        fprintf(stderr, "the publisher did not stream from every sensor within 20 s:\n%s\n", ReadText(log).c_str());
        return figures;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const uint64_t summariesStart = summaries;
    double systemStart = 0;
    double systemEnd = 0;
    const double cpuStart = CpuSeconds(publisher, systemStart);
    const Clock::time_point start = Clock::now();
    subscriber.OpenWindow();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    subscriber.CloseWindow(figures.received, figures.sensorFrames);
    figures.cpuSeconds = CpuSeconds(publisher, systemEnd) - cpuStart;
    figures.systemSeconds = systemEnd - systemStart;
    figures.window = std::chrono::duration<double>(Clock::now() - start).count();
    figures.summaries = summaries - summariesStart;
    Stop(publisher, SIGINT);
    figures.zmqDropped = ZmqDropped(ReadText(log));
    figures.ok = true;
    return figures;
}

void PrintSpread(const char* name, std::vector<double> values, const char* format)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 ? values[values.size() / 2]
                                            : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    printf("  %-44s", name);
    for (double value : {values.front(), median, values.back()})
        printf(format, value);
    printf("\n");
}

bool ParseOptions(int argc, char** argv, SOptions& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--sensors")
            options.sensors = static_cast<unsigned int>(std::atoi(value));
        else if (name == "--fps")
            options.fps = static_cast<unsigned int>(std::atoi(value));
        else if (name == "--points")
            options.points = static_cast<unsigned int>(std::atoi(value));
        else if (name == "--seconds")
            options.seconds = std::atof(value);
        else if (name == "--repetitions")
            options.repetitions = std::atoi(value);
        else if (name == "--hwm")
            options.highWaterMark = std::atoi(value);
        else if (name == "--cpus")
        {
            std::stringstream list(value);
            for (std::string cpu; std::getline(list, cpu, ',');)
                options.cpus.push_back(std::atoi(cpu.c_str()));
        }
        else
            return false;
    }
    return (argc % 2) == 1 && options.sensors >= 1 && options.sensors <= 64 && options.seconds > 0 &&
           options.repetitions >= 1;
}
} // namespace

int main(int argc, char** argv)
{
    SOptions options;
    if (!ParseOptions(argc, argv, options))
    {
        fprintf(stderr, "usage: %s [--sensors N] [--fps N] [--points N] [--seconds S] [--repetitions N] [--hwm N] "
                        "[--cpus A,B]\n", argv[0]);
        return 2;
    }
    if (access(kBroker, X_OK) != 0)
    {
        printf("skipped: needs %s (Debian's mosquitto)\n", kBroker);
        return 0;
    }
    const bool privateNamespace = EnterNamespace();
    const std::vector<int> allowed = AllowedCpus();
    if (options.cpus.empty())
        options.cpus.assign(allowed.begin(), allowed.begin() + std::min<size_t>(2, allowed.size()));
    std::vector<int> others;
    for (int cpu : allowed)
        if (std::find(options.cpus.begin(), options.cpus.end(), cpu) == options.cpus.end())
            others.push_back(cpu);
    std::string cpuList;
    for (int cpu : options.cpus)
        cpuList += (cpuList.empty() ? "" : ",") + std::to_string(cpu);
    signal(SIGPIPE, SIG_IGN);

    const std::string dir = (std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string base = dir + "/kt_publish_bench_" + std::to_string(getpid());
    const std::string brokerConfig = base + "_mosquitto.conf";
    {
        std::ofstream config(brokerConfig);
        config << "listener 1883 " << kBrokerAddress << "\nallow_anonymous true\npersistence false\n"
               << "max_queued_messages 100000\n";
    }
    printf("tavix publish: %u sensors x %u fps x %u points, publisher on CPUs %s, %.1f s windows, %d repetitions, "
           "%s\n",
           options.sensors, options.fps, options.points, cpuList.c_str(), options.seconds, options.repetitions,
           privateNamespace ? "in a private network namespace" : "on the host's loopback (no private namespace)");
    if (!privateNamespace)
    {
        // The addresses are fixed; on the host's loopback they must not meet another run's.
        printf("skipped: a private network namespace is needed (run as root)\n");
        return 0;
    }
    const pid_t sim = Spawn({KT_TAVIX_SIM_PATH, "--address", kFirstSensor, "--count", std::to_string(options.sensors),
                             "--fps", std::to_string(options.fps), "--points", std::to_string(options.points),
                             "--no-images", "--no-discovery"},
                            others, base + "_sim.log");
    const pid_t broker = Spawn({kBroker, "-c", brokerConfig}, others, base + "_broker.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // This process's threads (the subscribers) keep off the publisher's CPUs.
    Pin(0, others);
    std::atomic<uint64_t> summaries{0};
    CMqttClient summaryReader;
    summaryReader.SetHandlers([&summaries](const std::string&, const void*, size_t, bool) { ++summaries; },
                              [&summaryReader] { summaryReader.Subscribe("tavix/+/summary"); });
    SMqttSettings brokerSettings;
    brokerSettings.host = kBrokerAddress;
    std::string error;
    if (!summaryReader.Start(brokerSettings, error))
    {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<SRunFigures> withZmq;
    std::vector<SRunFigures> mqttOnly;
    uint64_t malformed = 0;
    {
        CSubscriber subscriber(others);
        printf("\n%-4s %-9s %11s %11s %8s %8s %12s %13s %11s %10s\n", "run", "outlets", "sensor fps", "zmq fps",
               "ratio", "dropped", "summary fps", "cpu us/frame", "kernel part", "cpu cores");
        for (int repetition = 1; repetition <= options.repetitions; ++repetition)
            for (bool zmq : {true, false})
            {
                const SRunFigures figures =
                    RunOnce(options, zmq, subscriber, summaries, base + "_publish.log");
                if (!figures.ok)
                    continue;
                const double frames = zmq ? static_cast<double>(figures.received) : static_cast<double>(figures.summaries);
                char sensorFps[32] = "-";
                char zmqFps[32] = "-";
                char ratio[32] = "-";
                if (zmq)
                {
                    snprintf(sensorFps, sizeof sensorFps, "%.0f", figures.sensorFrames / figures.window);
                    snprintf(zmqFps, sizeof zmqFps, "%.0f", figures.received / figures.window);
                    snprintf(ratio, sizeof ratio, "%.4f",
                             figures.sensorFrames ? static_cast<double>(figures.received) / figures.sensorFrames : 0.0);
                }
                printf("%-4d %-9s %11s %11s %8s %8llu %12.0f %13.2f %10.0f%% %10.2f\n", repetition,
                       zmq ? "zmq+mqtt" : "mqtt", sensorFps, zmqFps, ratio,
                       static_cast<unsigned long long>(figures.zmqDropped), figures.summaries / figures.window,
                       frames > 0 ? 1e6 * figures.cpuSeconds / frames : 0.0,
                       figures.cpuSeconds > 0 ? 100 * figures.systemSeconds / figures.cpuSeconds : 0.0,
                       figures.cpuSeconds / figures.window);
                fflush(stdout);
                (zmq ? withZmq : mqttOnly).push_back(figures);
            }
        malformed = subscriber.Malformed();
    }
    summaryReader.Stop(std::chrono::milliseconds(1000));
    Stop(broker, SIGTERM);
    Stop(sim, SIGTERM);

    std::vector<double> ratio, dropped, cpuZmq, cpuMqtt, fps;
    for (const SRunFigures& f : withZmq)
    {
        ratio.push_back(f.sensorFrames ? static_cast<double>(f.received) / f.sensorFrames : 0.0);
        dropped.push_back(static_cast<double>(f.zmqDropped));
        cpuZmq.push_back(f.received ? 1e6 * f.cpuSeconds / f.received : 0.0);
        fps.push_back(f.received / f.window);
    }
    for (const SRunFigures& f : mqttOnly)
        cpuMqtt.push_back(f.summaries ? 1e6 * f.cpuSeconds / f.summaries : 0.0);
    printf("\nmin / median / max over %zu runs (the machine may be loaded by other work):\n", withZmq.size());
    PrintSpread("frames published per second (zmq)", fps, " %10.0f");
    PrintSpread("published / received from sensors (1: no loss)", ratio, " %10.4f");
    PrintSpread("frames the publisher dropped (zmq)", dropped, " %10.0f");
    PrintSpread("CPU us per frame, zmq + mqtt", cpuZmq, " %10.2f");
    PrintSpread("CPU us per frame, mqtt alone (reference)", cpuMqtt, " %10.2f");
    if (!cpuZmq.empty() && cpuZmq.size() == cpuMqtt.size())
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < cpuZmq.size(); ++i)
            ratios.push_back(cpuMqtt[i] > 0 ? cpuZmq[i] / cpuMqtt[i] : 0.0);
        PrintSpread("CPU per frame, zmq + mqtt / mqtt alone", ratios, " %10.3f");
    }
    if (malformed)
        printf("  %llu malformed ZeroMQ messages\n", static_cast<unsigned long long>(malformed));
    for (const char* suffix : {"_mosquitto.conf", "_sim.log", "_broker.log", "_publish.log"})
        std::remove((base + suffix).c_str());
    return 0;
}
