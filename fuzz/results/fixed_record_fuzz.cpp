// Asparagus and red dates payloads: the fixed record and the image after it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzPayload.h"
#include "results/KtDetectAsparagusResult.h"
#include "results/KtDetectRedDatesResult.h"

// Gives the same bytes to an asparagus result and a red dates result and then reads one value from
// each, so a single input exercises both parsers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    unsigned char* bytes = copy.empty() ? nullptr : copy.data();
    const unsigned int length = static_cast<unsigned int>(copy.size());
    CKtDetectAsparagusResult* asparagus = new CKtDetectAsparagusResult();
    asparagus->SetResultData(bytes, length, FuzzPools().surfacePool);
    CKtDetectRedDatesResult* dates = new CKtDetectRedDatesResult();
    dates->SetResultData(bytes, length, FuzzPools().surfacePool);
    // The getters run whatever SetResultData made of the input, even an empty one passed as null
    // with length 0.
    volatile double sink = asparagus->GetObjectLength() + dates->GetRedDatesAcreage();
    (void)sink;
    asparagus->Release();
    dates->Release();
    return 0;
}
