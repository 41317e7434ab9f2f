// 3D model object payloads through the 3D object result, twice on one element so that
// reused records are exercised.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzPayload.h"
#include "results/KtDetect3DModelObjectResult.h"

// Feeds a heap copy of the input to one result object, first whole and then cut to half, and after
// each call walks the objects with their points and panels, then the lines. The values read go
// into a volatile sum, which keeps the reads alive in an optimised build.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    CKtDetect3DModelObjectResult* result = new CKtDetect3DModelObjectResult();
    volatile double sink = 0;
    // For 9 bytes the lengths are 9 and then 4, so the second payload is a truncated form of the
    // first.
    for (size_t cut : {size, size / 2})
    {
        result->SetResultData(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(cut),
                              FuzzPools().surfacePool);
        for (int i = 0; i < result->Get3DObjectResultCnt(); ++i)
        {
            const SKt3DObject3DInfo* info3D = result->Get3DObjectResult(i);
            const SKt3DObject2DInfo* info2D = result->Get2DObjectResult(i);
            for (const SKtNL3DPoint& point : info3D->points)
                sink = sink + point.z;
            for (const SKt3DObjectPanelInfo& panel : info2D->panels)
                sink = sink + panel.values.size();
        }
        int count = 0;
        const SKtNL2DLineResult* lines = result->Get2DLineResult(count);
        for (int i = 0; i < count; ++i)
            sink = sink + lines[i].rightPoints[1].y;
    }
    result->Release();
    return 0;
}
