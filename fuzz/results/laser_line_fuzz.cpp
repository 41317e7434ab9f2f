// Laser line bodies through the laser block (seven layouts) and the laser result (two
// layouts), each with and without post-processing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzPayload.h"
#include "results/KtDetectLaserResult.h"
#include "results/KtTavixDetectLaserBlock.h"

namespace
{
// Decodes one fuzz input as laser data, first through a block and then through a result object,
// and reads back the records they hand out. Processing builds the settings for the second pass
// over each object, while the first pass uses default-constructed ones. Touch sums the bytes of
// the records, and its sums land in a volatile so that the reads cannot be optimised away. Both
// objects share one window and one set of creation parameters.
SKtLaserResultAfterProcParam Processing()
{
    SKtLaserResultAfterProcParam param;
    param.calibEnable = true;
    const SKtReferenceLaserLine line = {{0.9, 0.1, 0, 0.1, 0.9, 0, 0, 0, 1}, 0, 200, 1.5};
    param.refLine = line;
    param.offLineTolerance = 1e6;
    param.filterFlags = 0x011;
    param.yMin = -1e6;
    param.yMax = 1e6;
    param.zMin = -1e6;
    param.zMax = 1e6;
    param.xOffset = 0.5;
    param.mirrorY = 1;
    return param;
}

// Reads every record handed out, so that a count beyond the arrays shows under ASan.
unsigned int Touch(const void* records, int count, size_t recordBytes)
{
    unsigned int sum = 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(records);
    // The count is widened before multiplying, so the product is formed in size_t; a null pointer
    // reads nothing, whatever the count says.
    for (size_t i = 0; records && i < static_cast<size_t>(count) * recordBytes; ++i)
        sum += bytes[i];
    return sum;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IKtTavixResultDataMemBlock* window = WrapInput(data, size);
    if (!window)
        return 0;
    // Row-major, so a disparity of 50 gives w = 0.01 * 50 = 0.5 and z = 1000 / 0.5 = 2000.
    double q[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 1000, 0, 0, 0.01, 0};
    const SKtNLROIRect roi = {0, 0, 0, 0};
    const SKtLaserResultAfterProcParam plain;
    const SKtLaserResultAfterProcParam processed = Processing();
    // Bytes per record, indexed by the layout number: three records of layout 1 make Touch read 36
    // bytes in 3D and 48 in 2D.
    const size_t sizes3D[] = {32, 12, 16, 16, 16, 32, 32};
    const size_t sizes2D[] = {20, 16, 16, 16, 16, 16, 16};
    volatile unsigned int sink = 0;

    CKtTavixDetectLaserBlock* block = new CKtTavixDetectLaserBlock();
    IKtDetectFactory::SKtCreateDetectResultParam param = {};
    memcpy(param.qMatrix, q, sizeof(q));
    param.leftROI = param.rightROI = roi;
    param.fixDisparity = 7;
    block->SetResultData(FuzzPools().memPool, window, FuzzPools().surfacePool, param);
    for (int pass = 0; pass < 2; ++pass)
    {
        block->ProcessData(pass ? processed : plain);
        for (int layout = 0; layout < 7; ++layout)
        {
            int count = 0;
            sink = sink + Touch(block->Get3DResult(static_cast<EKtResultDataType>(layout), count), count, sizes3D[layout]);
            sink = sink + Touch(block->Get2DResult(static_cast<EKtResultDataType>(layout), count), count, sizes2D[layout]);
        }
    }
    block->Release();

    CKtDetectLaserResult* result = new CKtDetectLaserResult();
    result->SetResultData(window, FuzzPools().surfacePool, param);
    for (int pass = 0; pass < 2; ++pass)
    {
        result->ProcessResult(pass ? processed : plain);
        for (int layout = 0; layout < 2; ++layout)
        {
            int count = 0;
            sink = sink + Touch(result->Get3DResult(static_cast<EKtResultDataType>(layout), count), count, 32);
            sink = sink + Touch(result->Get2DResult(static_cast<EKtResultDataType>(layout), count), count, 20);
        }
    }
    result->Release();
    // Goes last, after both objects that were given the window have been released.
    window->Release();
    return 0;
}
