/*
 * Computes a CRC-32 that can be carried on from call to call, taking four bytes per step through
 * tables filled at static initialisation and the last one to three bytes singly.
 */
#include "tools/record/RecordChecksum.h"

namespace
{
// Slicing-by-four tables, built once: the writer checksums every frame it records.
struct SCrcTables
{
    uint32_t table[4][256];
    SCrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            table[0][i] = value;
        }
        // Each entry is the one of the slice before, advanced by one more zero byte, so slice 0
        // must be complete first.
        for (uint32_t i = 0; i < 256; ++i)
            for (int slice = 1; slice < 4; ++slice)
                table[slice][i] = (table[slice - 1][i] >> 8) ^ table[0][table[slice - 1][i] & 0xFF];
    }
};

const SCrcTables g_crcTables;
} // namespace

uint32_t RecordCrc32(uint32_t crc, const void* data, size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const uint32_t(&t)[4][256] = g_crcTables.table;
    // Undoes the inversion that ended the previous call, so data checksummed in parts gives the
    // same value as in one go.
    crc = ~crc;
    while (length >= 4)
    {
        crc ^= static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
        bytes += 4;
        length -= 4;
    }
    while (length--)
        crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF];
    return ~crc;
}
