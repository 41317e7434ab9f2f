// Reading counted lists from result bodies without trusting their counts: a count never
// reaches past the bytes present, and a field the body does not hold stays zero.
#ifndef KT_DATA_PARSE_UTILS_H
#define KT_DATA_PARSE_UTILS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/KtByteReader.h"

namespace KtDataParseUtils
{
// The announced count of records of at least recordBytes each, capped at the records whose
// first byte lies in what the reader holds; a negative count gives 0. Bounds what a lying
// count can make anyone allocate by the bytes actually present.
inline size_t HeldCount(const CKtByteReader& reader, int64_t announced, uint64_t recordBytes)
{
    if (announced <= 0)
        return 0;
    const uint64_t remaining = reader.Remaining();
    const uint64_t startable = recordBytes == 0 ? remaining : (remaining + recordBytes - 1) / recordBytes;
    return static_cast<size_t>(static_cast<uint64_t>(announced) < startable ? announced : startable);
}

// Reads one value; when fewer bytes remain than it needs, the value becomes zero and the
// reader moves to the end. False in that case.
template <typename T>
inline bool ReadOrZero(CKtByteReader& reader, T& value)
{
    if (reader.Read(value))
        return true;
    memset(&value, 0, sizeof(T));
    reader.Skip(reader.Remaining());
    return false;
}

// Copies a record of bytes bytes made of fields of fieldBytes each: the fields the reader
// holds whole are copied, the others stay zero, and the reader moves past what it copied
// (to the end when the record is cut). False when the record was cut.
inline bool ReadRecord(CKtByteReader& reader, void* out, size_t bytes, size_t fieldBytes)
{
    if (reader.ReadBytes(out, bytes))
        return true;
    const size_t held = fieldBytes ? reader.Remaining() / fieldBytes * fieldBytes : 0;
    reader.ReadBytes(out, held);
    memset(static_cast<unsigned char*>(out) + held, 0, bytes - held);
    reader.Skip(reader.Remaining());
    return false;
}

// The list decoder of the shape results: a signed 32-bit count and that many records T
// (plain records of doubles). -1 for null data, a length of 0 or a count below 1;
// otherwise out holds the records (capacity kept; records cut by the end of the data keep
// the doubles present, the rest zero; records wholly absent are not made) and the result is
// the number of bytes consumed.
template <typename T>
int ParseVectorData(const unsigned char* data, unsigned int length, std::vector<T>& out)
{
    out.clear();
    if (!data || length == 0)
        return -1;
    CKtByteReader reader(data, length);
    int count = 0;
    if (!reader.Read(count) || count < 1)
        return -1;
    out.resize(HeldCount(reader, count, sizeof(T)));
    for (T& record : out)
        ReadRecord(reader, &record, sizeof(T), sizeof(double));
    return static_cast<int>(reader.Position());
}
}

#endif
