// CRC-32 (the polynomial of zlib and PNG) over the bytes of a recording's header and records.
#ifndef RECORD_CHECKSUM_H
#define RECORD_CHECKSUM_H

#include <cstddef>
#include <cstdint>

// Continues the checksum crc (0 to start) over length bytes at data.
uint32_t RecordCrc32(uint32_t crc, const void* data, size_t length);

#endif
