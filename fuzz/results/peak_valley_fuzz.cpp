// Peak/valley payloads through the reader and the result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/KtDetectLaserPeakValleyResult.h"

// Decodes a copy of the input once, then reads the 3D peaks and the 2D valleys back into a
// volatile sum so that the reads stay in an optimised build.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    CKtDetectLaserPeakValleyResult* result = new CKtDetectLaserPeakValleyResult();
    result->SetResultData(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(copy.size()));
    int count = 0;
    volatile double sink = 0;
    const SKtNL3DPosition* peaks = result->Get3DPeakResult(count);
    for (int i = 0; i < count; ++i)
        sink = sink + peaks[i].point.z;
    // The count is reused here, so the peak loop has to finish first.
    const SKtNL2DPosition* valleys = result->Get2DValleyResult(count);
    for (int i = 0; i < count; ++i)
        sink = sink + valleys[i].right.y;
    result->Release();
    return 0;
}
