// Arbitrary bytes through the frame parser: a parsed payload must lie inside the buffer,
// and the frame it describes must fit in it together with the tail tag.
#include "protocol/KtPackageParser.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CKtPackageParser* parser = [] {
        CKtPackageParser* created = nullptr;
        if (!CKtPackageParser::CreateInstance(&created))
            abort();
        return created;
    }();
    if (size > static_cast<size_t>(INT_MAX))
        return 0;
    // A private copy, so that reads past the end of the input are caught by the sanitizer.
    std::vector<unsigned char> buffer(data, data + size);
    SKtCommand command;
    void* payload = nullptr;
    int payloadLength = -1;
    if (!parser->ParseData(buffer.data(), static_cast<int>(buffer.size()), &command, &payload, &payloadLength))
        return 0;
    const unsigned char* begin = buffer.data();
    const unsigned char* body = static_cast<const unsigned char*>(payload);
    if (size < g_nKtFrameOverhead || body != begin + g_nKtFrameHeaderSize || payloadLength < 0 ||
        static_cast<uint64_t>(payloadLength) + g_nKtFrameOverhead > size)
        abort();
    if (memcmp(begin, g_szKtFrameHeadTag, 4) != 0 || memcmp(begin + size - 4, g_szKtFrameTailTag, 4) != 0)
        abort();
    if (command.group > 0xFF || command.action > 0xFF || command.item > 0xFFFF)
        abort();
    // Touch every payload byte so that an out-of-bounds payload shows.
    volatile unsigned char sum = 0;
    for (int i = 0; i < payloadLength; ++i)
        sum = static_cast<unsigned char>(sum + body[i]);
    (void)sum;
    return 0;
}
