// The pooled line result (type-specific part of the shape list pattern).
#ifndef KT_DETECT_LINE_RESULT_H
#define KT_DETECT_LINE_RESULT_H

#include "results/KtDetectShapeListResult.h"
#include "results/KtPool.h"

class CKtDetectLineResult
    : public CKtDetectShapeListResult<IKtDetectLineResult, SKtAlgoLineResult, SKtNL2DLineResult, SKtNL3DLineResult>
{
public:
    CKtDetectLineResult() : CKtDetectShapeListResult("Line") {}
};

typedef CKtElementAlloc<CKtDetectLineResult> CKtLineResultAlloc;

#endif
