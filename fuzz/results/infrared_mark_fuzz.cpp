// Infrared mark payloads through the infrared mark result and its sort.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzPayload.h"
#include "results/KtDetectInfraredMarkResult.h"

// Sets the input as the payload of a new infrared mark result, then walks the marks that
// GetMarkPos returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    const SKtNLROIRect roi = {0, 0, 0, 0};
    CKtDetectInfraredMarkResult* result = new CKtDetectInfraredMarkResult();
    result->SetResultData(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(copy.size()),
                          FuzzPools().surfacePool, roi, roi, 0, 0);
    volatile double sink = 0;
    int count = 0;
    const SKtCircleMarkPosInfo* marks = result->GetMarkPos(count);
    // Each mark is read in two places, thirdKey and index 135 of trailing, so a count beyond the
    // end of the array shows as a bad read.
    for (int i = 0; i < count; ++i)
        sink = sink + marks[i].thirdKey + marks[i].trailing[135];
    result->Release();
    return 0;
}
