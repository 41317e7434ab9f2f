// Shape list payloads through the line, rectangle and triangle results.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzPayload.h"
#include "results/KtDetectLineResult.h"
#include "results/KtDetectRectResult.h"
#include "results/KtDetectTriangleResult.h"

namespace
{
// Runs one input through three result types that share a calling pattern: the template creates the
// object, decodes the bytes, reads the first point of each 3D record and releases the object. Each
// type gets a new object, but all three decode the same buffer.
template <typename TResult>
void Run(std::vector<unsigned char>& copy)
{
    TResult* result = new TResult();
    // An empty input goes in as null with length 0.
    result->SetResultData(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(copy.size()),
                          FuzzPools().surfacePool);
    volatile double sink = 0;
    int count = 0;
    const auto* records = result->Get3DResult(count);
    for (int i = 0; i < count; ++i)
        sink = sink + records[i].points[0].z;
    result->Release();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    Run<CKtDetectLineResult>(copy);
    Run<CKtDetectRectResult>(copy);
    Run<CKtDetectTriangleResult>(copy);
    return 0;
}
