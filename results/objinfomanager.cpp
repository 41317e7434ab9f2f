#include "results/objinfomanager.h"

#include <cstdint>

#include "KtResultCodes.h"
#include "protocol/KtByteReader.h"

int ObjDetect3DPonitDataForDouble(const unsigned char* body, unsigned int length, std::vector<SKtNL3DPosition>& points,
                                  int& consumed)
{
    CKtByteReader reader(body, length);
    int count = 0;
    if (!body || !reader.Read(count) || count < 0 ||
        !reader.HasRecords(static_cast<uint64_t>(count), sizeof(SKtNL3DPosition)))
        return KT_E_LASER_BODY_SHORT;
    points.resize(static_cast<size_t>(count));
    if (count > 0)
        reader.ReadBytes(points.data(), static_cast<uint64_t>(count) * sizeof(SKtNL3DPosition));
    consumed = static_cast<int>(reader.Position());
    return KT_OK;
}
