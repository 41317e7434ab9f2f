// The pooled triangle result (type-specific part of the shape list pattern).
#ifndef KT_DETECT_TRIANGLE_RESULT_H
#define KT_DETECT_TRIANGLE_RESULT_H

#include "results/KtDetectShapeListResult.h"
#include "results/KtPool.h"

class CKtDetectTriangleResult
    : public CKtDetectShapeListResult<IKtDetectTriangleResult, SKtAlgoTriangleResult, SKtNL2DTriangleResult, SKtNL3DTriangleResult>
{
public:
    CKtDetectTriangleResult() : CKtDetectShapeListResult("Triangle") {}
};

typedef CKtElementAlloc<CKtDetectTriangleResult> CKtTriangleAlloc;

#endif
