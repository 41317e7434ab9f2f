// The optional header of result payloads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "results/KtResultDataHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CKtByteReader reader(data, size);
    SKtResultDataHeader header;
    if (KtResultDataHeader::Read(reader, header))
    {
        // The header never claims more than was there, and the reader stands after it.
        if (header.size > size || reader.Position() != header.size || header.hasTime != (header.size == 12))
            abort();
    }
    else if (reader.Position() != 0)
        abort();
    return 0;
}
