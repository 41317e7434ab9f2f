// Arbitrary byte streams, cut in arbitrary chunks, through the TCP client's frame cutter
// and the command channel's packet handling. Input: one flag byte (bit 0 receive-all
// mode, bit 1 older tracking), then chunks, each a length byte followed by that many
// stream bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KtKernel.h"
#include "KtMemory.h"
#include "net/KtFrameCutter.h"
#include "protocol/KtTavixCmdTransfer.h"

namespace
{
// Counts what reaches the device and checks that the payload lies inside its frame.
class CCountingDevice : public IKtCmdTransferCallBack
{
public:
    int OnTransData(const SKtCommand&, const SKtProcFunParam& param) override
    {
        IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
        if (!param.block->LockMemory(lock))
            abort();
        if (param.length < 0 || param.data < lock.data ||
            uint64_t(param.data - lock.data) + uint64_t(param.length) > lock.size)
            abort();
        param.block->UnLockMemory();
        ++m_packets;
        return 0;
    }
    void OnNotifyDeviceWorkStatus(EKtDeviceWorkStatus) override { ++m_statuses; }

    uint64_t m_packets = 0;
    uint64_t m_statuses = 0;
};

void DiscardLine(int, const char*, void*)
{
}

// Channels need a connection; a listener on a loopback address accepts it in its backlog.
struct SFuzzWorld
{
    SFuzzWorld()
    {
        KtLogUtils::SetLogLevel(KtLogUtils::eLogDebug);
        KtLogUtils::SetLogSink(&DiscardLine, nullptr);
        if (!KtCreateMemBlockPool(&pool))
            abort();
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.34.0.1", &address.sin_addr);
        socklen_t length = sizeof(address);
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            abort();
        const unsigned int port = ntohs(address.sin_port);
        if (!CKtTavixCmdTransfer::CreateInstance(pool, "127.34.0.1", port, 3, &channels[0]) ||
            !CKtTavixCmdTransfer::CreateInstance(pool, "127.34.0.1", port, 2, &channels[1]))
            abort();
        channels[0]->Register(&device);
        channels[1]->Register(&device);
    }

    IKtRandomMemBlockPool* pool = nullptr;
    int listener = -1;
    CKtTavixCmdTransfer* channels[2] = {nullptr, nullptr};
    CCountingDevice device;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SFuzzWorld world;
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    CKtTavixCmdTransfer* channel = world.channels[(flags >> 1) & 1];
    channel->SwitchRecvMode(flags & 1);

    CKtFrameCutter cutter(world.pool);
    size_t position = 1;
    while (position < size)
    {
        const size_t announced = data[position++];
        size_t chunk = std::min<size_t>(announced, size - position);
        const uint8_t* bytes = data + position;
        position += chunk;
        // The socket loop reads at most what the cutter wants; the rest comes next read.
        while (chunk > 0)
        {
            const size_t taken = std::min<size_t>(chunk, cutter.WriteSpace());
            memcpy(cutter.WritePointer(), bytes, taken);
            bytes += taken;
            chunk -= taken;
            IKtMemBlock* packet = nullptr;
            const CKtFrameCutter::EKtCutResult result = cutter.Commit(static_cast<unsigned int>(taken), &packet);
            if (result == CKtFrameCutter::eCutPacket)
            {
                channel->OnReceiveData(packet);
                KtSafeRelease(&packet);
            }
            else if (result == CKtFrameCutter::eCutFailed && cutter.ReadingBody())
            {
                abort();
            }
        }
    }
    return 0;
}
