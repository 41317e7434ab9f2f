/*
 * Computes CRC-32C in one of two ways that give the same result: with the SSE4.2 instruction when
 * the processor has it, otherwise with four lookup tables. Both public functions invert the
 * checksum before and after the inner loop, so a result can be passed back in to continue over
 * further bytes.
 */
#include "tools/host/record/RecordChecksum.h"

#include <cstring>

namespace
{
constexpr uint32_t kPolynomial = 0x82F63B78u; // CRC-32C, reflected

// Slicing-by-four tables, built once, for processors without the instruction.
struct SCrcTables
{
    uint32_t table[4][256];
    SCrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ kPolynomial : value >> 1;
            table[0][i] = value;
        }
        // table[slice][i] is the effect of byte i followed by slice zero bytes, each step pushing
        // the previous slice through one more zero byte.
        for (uint32_t i = 0; i < 256; ++i)
            for (int slice = 1; slice < 4; ++slice)
                table[slice][i] = (table[slice - 1][i] >> 8) ^ table[0][table[slice - 1][i] & 0xFF];
    }
};

const SCrcTables g_crcTables;

uint32_t TableCrc(uint32_t crc, const unsigned char* bytes, size_t length)
{
    const uint32_t(&t)[4][256] = g_crcTables.table;
    while (length >= 4)
    {
        uint32_t word = 0;
        memcpy(&word, bytes, sizeof word);
        crc ^= word;
        // The word's lowest byte came first in memory and has three bytes after it, hence t[3];
        // the last byte has none and uses t[0].
        crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
        bytes += 4;
        length -= 4;
    }
    while (length--)
        crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF];
    return crc;
}

#if defined(__x86_64__)
// The attribute enables the instruction for this function alone, so it may be called only after
// g_hasInstruction was found true.
__attribute__((target("sse4.2"))) uint32_t InstructionCrc(uint32_t crc, const unsigned char* bytes, size_t length)
{
    uint64_t value = crc;
    while (length >= 8)
    {
        uint64_t word = 0;
        memcpy(&word, bytes, sizeof word);
        value = __builtin_ia32_crc32di(value, word);
        bytes += 8;
        length -= 8;
    }
    crc = static_cast<uint32_t>(value);
    while (length--)
        crc = __builtin_ia32_crc32qi(crc, *bytes++);
    return crc;
}

const bool g_hasInstruction = __builtin_cpu_supports("sse4.2");
#endif
} // namespace

uint32_t RecordCrc32c(uint32_t crc, const void* data, size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (g_hasInstruction)
        return ~InstructionCrc(~crc, bytes, length);
#endif
    return RecordCrc32cByTable(crc, bytes, length);
}

uint32_t RecordCrc32cByTable(uint32_t crc, const void* data, size_t length)
{
    // A crc of 0 starts the register at all ones; an earlier result, inverted again, restores the
    // register where that call left it.
    return ~TableCrc(~crc, static_cast<const unsigned char*>(data), length);
}
