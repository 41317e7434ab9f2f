// Reading counted lists from result bodies without trusting their counts: a list hands out
// only the records the body holds whole. A record cut by the end of the body is neither
// handed out nor counted (its missing fields would pass for real values), and nothing after
// a cut list is read.
#ifndef KT_DATA_PARSE_UTILS_H
#define KT_DATA_PARSE_UTILS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/KtByteReader.h"

namespace KtDataParseUtils
{
// The announced count of records of recordBytes each, capped at the records the reader
// holds whole; a negative count gives 0. Bounds what a lying count can make anyone allocate
// by the bytes actually present.
inline size_t WholeCount(const CKtByteReader& reader, int64_t announced, uint64_t recordBytes)
{
    if (announced <= 0)
        return 0;
    const uint64_t whole = recordBytes == 0 ? reader.Remaining() : reader.Remaining() / recordBytes;
    return static_cast<size_t>(static_cast<uint64_t>(announced) < whole ? announced : whole);
}

// After a list of which only held of announced records were whole: when the list was cut,
// moves the reader to the end, so that nothing is read from the cut record on. True when
// the list was whole.
inline bool EndIfCut(CKtByteReader& reader, int64_t announced, size_t held)
{
    if (announced <= 0 || static_cast<uint64_t>(announced) <= held)
        return true;
    reader.Skip(reader.Remaining());
    return false;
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

// The list decoder of the shape results: a signed 32-bit count and that many records T
// (plain records of doubles). -1 for null data, a length of 0 or a count below 1;
// otherwise out holds the whole records (capacity kept) and the result is the number of
// bytes consumed: all of them when the list was cut.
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
    out.resize(WholeCount(reader, count, sizeof(T)));
    for (T& record : out)
        reader.ReadBytes(&record, sizeof(T));
    EndIfCut(reader, count, out.size());
    return static_cast<int>(reader.Position());
}
}

#endif
