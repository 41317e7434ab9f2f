// Arbitrary datagrams through the device finder's reply handling: as they come, and
// wrapped as the payload of a frame so that the field reads are reached quickly. A
// description that is built must have every text terminated inside its own field.
#include "discovery/KtUDPDeviceFinder.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Inputs handled by one finder before a fresh one replaces it, so that its GUID map
// (which only grows) stays small.
const unsigned int kInputsPerFinder = 10000;

void Check(CKtUDPDeviceFinder* finder, const std::vector<unsigned char>& datagram)
{
    SKtNLTavixDeviceInfoEx record;
    if (finder->ParseReply(datagram.data(), static_cast<int>(datagram.size()), record))
    {
        if (record.size != sizeof(record) || record.deviceType != 1)
            abort();
        for (const SKtDiscoveryTextField& field : g_aKtDiscoveryTextFields)
        {
            const char* text = reinterpret_cast<const char*>(&record) + field.recordOffset;
            if (!memchr(text, 0, field.width))
                abort();
        }
    }
    IKtUDPTransferNotify::SKtHostInfo host;
    memset(&host, 0, sizeof(host));
    SKtNetCardInfo card;
    memset(&card, 0, sizeof(card));
    IKtUDPTransferNotify::SKtReplyMsg reply;
    memset(&reply, 0, sizeof(reply));
    finder->OnReceiveMsg(datagram.data(), static_cast<int>(datagram.size()), host, card, reply);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CKtUDPDeviceFinder* finder = nullptr;
    static unsigned int handled = 0;
    if (size > static_cast<size_t>(INT_MAX / 2))
        return 0;
    if (!finder || ++handled % kInputsPerFinder == 0)
    {
        KtSafeRelease(&finder);
        if (!CKtUDPDeviceFinder::CreateInstance(&finder))
            abort();
    }
    // Private copies of exactly the datagram's size, so reads past it are caught.
    Check(finder, std::vector<unsigned char>(data, data + size));

    SKtCommand command;
    command.group = 9;
    command.item = 1;
    command.action = 6;
    std::vector<unsigned char> frame;
    if (CKtPackageParser::AppendFrame(command, data, static_cast<unsigned int>(size), frame))
        Check(finder, std::vector<unsigned char>(frame.begin(), frame.end()));
    return 0;
}
