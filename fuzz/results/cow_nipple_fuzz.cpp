// Cow nipple payloads through the cow nipple result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzPayload.h"
#include "results/KtDetectCowNippleResult.h"

// Parses each input in a new result object, then reads z of as many positions as Get3DResult
// reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    CKtDetectCowNippleResult* result = new CKtDetectCowNippleResult();
    result->SetResultData(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(copy.size()),
                          FuzzPools().surfacePool);
    // Volatile, so the compiler must keep the reads that feed the sum.
    volatile double sink = 0;
    int count = 0;
    const SKtNL3DPosition* positions = result->Get3DResult(count);
    for (int i = 0; i < count; ++i)
        sink = sink + positions[i].point.z;
    result->Release();
    return 0;
}
