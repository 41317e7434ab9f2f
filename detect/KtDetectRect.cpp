/*
 * Binds the shared shape-list detection to rectangles by giving it their distance rule, shape code
 * and detect command.
 */
#include "detect/KtDetectRect.h"

namespace
{
const int kRectShapeCode = 4;

// An unchanged range is refused.
const SKtDistanceRule kRectDistance = {eCmdSetRectDetectDistance, false, true, true, KT_E_ARGUMENT};
}

CKtDetectRect::CKtDetectRect()
    : CKtDetectShapeList<IKtDetectRect, SKtNLSizeD>(kRectDistance, kRectShapeCode, eCmdDetectRect)
{
}
