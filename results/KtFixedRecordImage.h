// The 104-byte fixed part that opens the asparagus and red dates blocks, followed by an
// image of every byte after it.
#ifndef KT_FIXED_RECORD_IMAGE_H
#define KT_FIXED_RECORD_IMAGE_H

#include <cstring>

#include "KtMemory.h"
#include "KtResultCodes.h"
#include "results/KtResultImages.h"

namespace KtFixedRecordImage
{
const unsigned int kRecordBytes = 104;

// Copies the fixed part into record and, when bytes follow it and pool is given, replaces
// *surface by the image they hold. -1 (nothing changed) for null data or fewer than 104 bytes.
inline int Decode(const unsigned char* data, unsigned int length, IKtSurfacePool* pool,
                  unsigned char (&record)[kRecordBytes], IKtSurface** surface)
{
    if (!data || length < kRecordBytes)
        return KT_E_ARGUMENT;
    memcpy(record, data, kRecordBytes);
    CKtByteReader reader(data + kRecordBytes, length - kRecordBytes);
    KtResultImages::DecodeRest(reader, pool, surface);
    return KT_OK;
}

// The value of type T at offset of the fixed part.
template <typename T>
inline T FieldAt(const unsigned char (&record)[kRecordBytes], unsigned int offset)
{
    T value;
    memcpy(&value, record + offset, sizeof(T));
    return value;
}
}

#endif
