// 64 KiB frames from the emulator through the TCP client, against the same frames from
// the same sender through a bare blocking recv loop into one buffer, in the same run.
// Counters: frames per second of both and the client's ratio to the bare loop.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "KtMemory.h"
#include "KtTCPClient.h"
#include "protocol/KtPackageParser.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
constexpr const char* kAddress = "127.33.0.1";
// The size of a whole frame, overhead included. A round of 512 such frames is 32 MiB.
constexpr unsigned int kFrameBytes = 64 * 1024;
constexpr unsigned int kFramesPerRound = 512;
constexpr int kReceiveBufferBytes = 0x400000;

typedef std::chrono::steady_clock Clock;

// Counts delivered packets; the receive thread signals when a round is complete.
class CCountingNotify : public IKtTCPClientNotify
{
public:
    void OnReceiveData(IKtMemBlock*) override
    {
        // fetch_add returns the old value, so only the call that sees 511 signals. Taking the lock
        // keeps the signal from falling between the waiter's check of the count and its going to
        // sleep, where it would be lost.
        if (m_count.fetch_add(1) + 1 == kFramesPerRound)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done.notify_all();
        }
    }
    // WaitForRound has no timeout, so a lost connection would leave the benchmark hanging; ending
    // the process makes the failure visible.
    void OnSocketBroken(EKtNotifySocketFailed) override
    {
        fprintf(stderr, "connection broke during the benchmark\n");
        abort();
    }
    bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }

    void Reset() { m_count = 0; }
    void WaitForRound()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition is checked before sleeping, so a round that finished before this call
        // returns at once, and spurious wake-ups do no harm.
        m_done.wait(guard, [&] { return m_count.load() >= kFramesPerRound; });
    }

private:
    std::atomic<unsigned int> m_count{0};
    std::mutex m_lock; // pairs with m_done
    std::condition_variable m_done;
};

// Builds a whole round as one block of bytes, so that the sender does no framing while the clock
// runs and both receivers get identical data.
std::vector<unsigned char> MakeStream()
{
    // The overhead is subtracted so that header and payload together come to 65536 bytes.
    std::vector<unsigned char> payload(kFrameBytes - g_nKtFrameOverhead, 0x5A);
    SKtCommand command;
    command.group = 5;
    command.item = 6;
    command.action = 4;
    std::vector<unsigned char> stream;
    stream.reserve(size_t(kFrameBytes) * kFramesPerRound);
    for (unsigned int i = 0; i < kFramesPerRound; ++i)
    {
        command.uniqueId = i;
        CKtPackageParser::AppendFrame(command, payload.data(), static_cast<unsigned int>(payload.size()), stream);
    }
    return stream;
}

// Waits until the emulator has accepted its connection number count.
void AwaitConnection(CSimSensor& sensor, unsigned int count)
{
    // Polls with 1 ms sleeps for at least five seconds before giving up. A round must not start
    // its clock until the emulator has a client to send to.
    for (int attempt = 0; attempt < 5000 && sensor.ConnectionCount() < count; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (sensor.ConnectionCount() < count || !sensor.WaitForClient(5000))
        abort();
}

// Times one round through the client, from just before the sender thread starts until the last
// packet is counted. Connecting and disconnecting are outside the measured span.
double ClientRound(CSimSensor& sensor, IKtRandomMemBlockPool* pool, const std::vector<unsigned char>& stream)
{
    CCountingNotify notify;
    IKtTCPClient* client = nullptr;
    // Read before connecting, so that the count plus one can only be reached by a new connection.
    // Read afterwards, it might already include this one.
    const unsigned int connections = sensor.ConnectionCount();
    if (!KtCreateTCPClient(pool, &client) || !client->Connect(kAddress, CSimSensor::kPort, &notify))
        abort();
    AwaitConnection(sensor, connections + 1);
    const Clock::time_point start = Clock::now();
    // Sending needs its own thread: a round is far larger than the socket buffers, so the sender
    // blocks until the other side reads. The thread borrows the stream and the sensor and is
    // joined before the function returns.
    std::thread sender([&] { sensor.SendRaw(stream); });
    notify.WaitForRound();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.join();
    // The client holds a pointer to notify, which lives on this stack frame, so it is disconnected
    // and released before the function returns.
    client->DisConnect();
    KtSafeRelease(&client);
    return seconds;
}

// The reference round: same sender, same bytes and same clock positions as ClientRound, but the
// data is only received and counted, never parsed or kept.
double BareRound(CSimSensor& sensor, const std::vector<unsigned char>& stream)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int receiveBuffer = kReceiveBufferBytes;
    // Set before connect because TCP agrees on its window scale during the handshake; a larger
    // buffer requested later could not be fully used.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(CSimSensor::kPort);
    inet_pton(AF_INET, kAddress, &address.sin_addr);
    const unsigned int connections = sensor.ConnectionCount();
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        abort();
    AwaitConnection(sensor, connections + 1);
    std::vector<unsigned char> buffer(kFrameBytes);
    const Clock::time_point start = Clock::now();
    std::thread sender([&] { sensor.SendRaw(stream); });
    size_t received = 0;
    while (received < stream.size())
    {
        // TCP keeps no frame boundaries, so a call may return any part of the 64 KiB asked for.
        // The loop therefore counts bytes until the whole stream has arrived.
        const ssize_t count = recv(fd, buffer.data(), buffer.size(), 0);
        // Zero means the peer closed the connection and a negative value means an error; in both
        // cases the round can no longer be completed.
        if (count <= 0)
            abort();
        received += static_cast<size_t>(count);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.join();
    close(fd);
    return seconds;
}

void BM_TcpClientVersusBareRecv(benchmark::State& state)
{
    CSimSensor sensor(kAddress);
    IKtRandomMemBlockPool* pool = nullptr;
    if (!sensor.Start() || !KtCreateMemBlockPool(&pool))
    {
        state.SkipWithError("cannot start the emulator");
        return;
    }
    const std::vector<unsigned char> stream = MakeStream();
    double clientSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state)
    {
        // Alternating rounds share whatever the machine is doing.
        bareSeconds += BareRound(sensor, stream);
        clientSeconds += ClientRound(sensor, pool, stream);
    }
    // Both sides receive this many frames, 5120 for ten iterations for instance, so the ratio of
    // the rates equals bareSeconds / clientSeconds.
    const double frames = double(kFramesPerRound) * double(state.iterations());
    const double clientRate = frames / clientSeconds;
    const double bareRate = frames / bareSeconds;
    state.counters["client_frames_per_s"] = clientRate;
    state.counters["bare_frames_per_s"] = bareRate;
    state.counters["client_to_bare"] = clientRate / bareRate;
    // The library may call this function several times while it looks for a suitable iteration
    // count, so the line can appear more than once.
    printf("64 KiB frames: client %.0f/s, bare recv loop %.0f/s, ratio %.3f\n", clientRate, bareRate,
           clientRate / bareRate);
    sensor.Stop();
    KtSafeRelease(&pool);
}
}

// The time column covers a bare and a client round together, with their connection set-up, so the
// comparison has to be read from the counters.
BENCHMARK(BM_TcpClientVersusBareRecv)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
