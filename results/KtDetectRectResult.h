// The pooled rectangle result (type-specific part of the shape list pattern).
#ifndef KT_DETECT_RECT_RESULT_H
#define KT_DETECT_RECT_RESULT_H

#include "results/KtDetectShapeListResult.h"
#include "results/KtPool.h"

class CKtDetectRectResult
    : public CKtDetectShapeListResult<IKtDetectRectResult, SKtAlgoRectResult, SKtNL2DRectResult, SKtNL3DRectResult>
{
public:
    CKtDetectRectResult() : CKtDetectShapeListResult("Rect") {}
};

typedef CKtElementAlloc<CKtDetectRectResult> CKtRectResultAlloc;

#endif
