// Workpiece slot payloads through the workpiece slot result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzPayload.h"
#include "results/KtDetectWorkPieceSlotResult.h"

// Decodes a copy of the input as one workpiece slot result, then reads the second point of each 3D
// line and the left position of each 2D corner into a volatile sum, so that the reads survive
// optimisation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    CKtDetectWorkPieceSlotResult* result = new CKtDetectWorkPieceSlotResult();
    result->SetResultData(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(copy.size()),
                          FuzzPools().surfacePool);
    volatile double sink = 0;
    int count = 0;
    const SKtNL3DLineResult* lines = result->Get3DLineResult(count);
    for (int i = 0; i < count; ++i)
        sink = sink + lines[i].points[1].z;
    // Replaces the line count with the corner count.
    const SKtNL2DPosition* corners = result->Get2DConnerPointResult(count);
    for (int i = 0; i < count; ++i)
        sink = sink + corners[i].left.x;
    result->Release();
    return 0;
}
