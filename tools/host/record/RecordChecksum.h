// CRC-32C (the Castagnoli polynomial of iSCSI and ext4) over the bytes of a recording's
// header and records; the processor's own instruction where it has one.
#ifndef RECORD_CHECKSUM_H
#define RECORD_CHECKSUM_H

#include <cstddef>
#include <cstdint>

// Continues the checksum crc (0 to start) over length bytes at data.
uint32_t RecordCrc32c(uint32_t crc, const void* data, size_t length);
// The same with tables only, as processors without the instruction compute it.
uint32_t RecordCrc32cByTable(uint32_t crc, const void* data, size_t length);

#endif
