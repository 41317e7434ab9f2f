#include "results/objinfomanager.h"

#include <cstdint>

#include "KtResultCodes.h"
#include "framework/KtByteReader.h"

int ObjDetect3DPonitDataForDouble(const unsigned char* body, unsigned int length,
                                  CKtPointVector<SKtNL3DPosition>& points, int& consumed)
{
    CKtByteReader reader(body, length);
    int count = 0;
    if (!body || !reader.Read(count) || count < 0 ||
        !reader.HasRecords(static_cast<uint64_t>(count), sizeof(SKtNL3DPosition)))
        return KT_E_LASER_BODY_SHORT;
    points.resize(static_cast<size_t>(count));
    // Record by record, a fixed-size copy inlined as a few moves: one 64 KiB memcpy can fall
    // into the processor's slow string-copy case for some source and destination offsets.
    for (SKtNL3DPosition& point : points)
        reader.Read(point);
    consumed = static_cast<int>(reader.Position());
    return KT_OK;
}
