// Circle payloads through the circle result, every reachable array touched.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzPayload.h"
#include "results/KtDetectCircleResult.h"

// Feeds one input as the payload of a fresh circle result, then reads the 3D and 2D objects back
// point by point, so that under a sanitizer a count larger than its array shows as a bad read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy of exactly the input's size puts any read past the payload outside the
    // allocation.
    std::vector<unsigned char> copy(data, data + size);
    const double q[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 1000, 0, 0, 0.01, 0};
    const SKtNLROIRect roi = {0, 0, 0, 0};
    CKtDetectCircleResult* result = new CKtDetectCircleResult();
    result->SetResultData(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(copy.size()),
                          FuzzPools().surfacePool, roi, roi, 0, 0, q);
    volatile double sink = 0;
    int count3D = 0, count2D = 0;
    const SKtNL3DCircleObjectResult* objects3D = result->GetCircle3DResult(count3D);
    const SKtNL2DCircleObjectResult* objects2D = result->GetCircle2DResult(count2D);
    for (int i = 0; i < count3D && i < count2D; ++i)
    {
        // The 3D counts also index the 2D circles and points, so both views must have the same
        // shape.
        for (int j = 0; j < objects3D[i].circleCount; ++j)
        {
            const SKtNL3DCircleResult& circle3D = objects3D[i].circles[j];
            const SKtNL2DCircleResult& circle2D = objects2D[i].circles[j];
            for (unsigned int k = 0; k < circle3D.pointCount; ++k)
                sink = sink + circle3D.points[k].z + circle3D.auxPoints[k].x + circle2D.leftPoints[k].x +
                       circle2D.rightPoints[k].y;
        }
    }
    result->Release();
    return 0;
}
