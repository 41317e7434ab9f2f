// The bare receiving end the device benchmarks compare the device with: a blocking socket
// on an emulated sensor that starts its stream, one recv for a frame's head and one for the
// rest, and the points read straight from the packet.
#ifndef KT_BENCH_BARE_RECEIVER_H
#define KT_BENCH_BARE_RECEIVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/KtPackageParser.h"
#include "tools/sim/lib/SimSensor.h"

namespace KtBench
{
// The bare receiving end: a blocking socket on the sensor, one recv for a frame's head and
// one for the rest.
class CBareReceiver
{
public:
    CBareReceiver(const char* address, unsigned int waitMs) : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        timeval timeout = {waitMs / 1000, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(CSimSensor::kPort);
        inet_pton(AF_INET, address, &target.sin_addr);
        std::vector<unsigned char> start;
        const uint32_t on = 1;
        CKtPackageParser::AppendFrame(SKtCommand(8, 7, 3, 1), &on, sizeof on, start);
        m_ok = connect(m_socket, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
               send(m_socket, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size());
    }
    ~CBareReceiver() { close(m_socket); }
    CBareReceiver(const CBareReceiver&) = delete;
    CBareReceiver& operator=(const CBareReceiver&) = delete;

    // Receives frames up to the next result; its payload goes to body (which must hold
    // kMaxFrameBytes), its length to length. False when the connection fails or stays quiet.
    bool NextResult(unsigned char* body, uint32_t& length)
    {
        constexpr uint32_t kResultWord = (5u << 24) | (4u << 16) | 6u;
        while (m_ok)
        {
            unsigned char head[g_nKtFrameHeaderSize];
            if (recv(m_socket, head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head))
                break;
            uint32_t word = 0;
            memcpy(&word, head + g_nKtFrameCommandOffset, sizeof word);
            memcpy(&length, head + g_nKtFrameLengthOffset, sizeof length);
            const size_t rest = static_cast<size_t>(length) + g_nKtFrameTrailerSize;
            if (rest > kMaxFrameBytes || recv(m_socket, body, rest, MSG_WAITALL) != static_cast<ssize_t>(rest))
                break;
            if (word == kResultWord)
                return true;
        }
        m_ok = false;
        return false;
    }

    static constexpr size_t kMaxFrameBytes = 1u << 20; // larger than any frame the emulator sends here

private:
    int m_socket;
    bool m_ok = false;
};

// Reads a result payload's points straight from the packet: the sum of their z, and the
// raw frame index.
inline double BodyHeights(const unsigned char* body, uint32_t length, uint32_t& index)
{
    constexpr size_t kPointsOffset = 16; // time header and point count
    constexpr size_t kRecordBytes = 32;  // index, x, y, z
    constexpr size_t kHeightOffset = 24;
    if (length < kPointsOffset)
        return 0;
    int32_t count = 0;
    memcpy(&index, body + 8, sizeof index);
    memcpy(&count, body + 12, sizeof count);
    double heights = 0;
    for (int32_t i = 0; i < count && kPointsOffset + (i + 1) * kRecordBytes <= length; ++i)
    {
        double z = 0;
        memcpy(&z, body + kPointsOffset + i * kRecordBytes + kHeightOffset, sizeof z);
        heights += z;
    }
    return heights;
}

} // namespace KtBench

#endif
