#include "detect/KtDetectTriangle.h"

namespace
{
const int kTriangleShapeCode = 3;

// Every range is sent as given, unchanged or not; the sensor judges it.
const SKtDistanceRule kTriangleDistance = {eCmdSetTriangleDetectDistance, false, false, false, KT_OK};
}

CKtDetectTriangle::CKtDetectTriangle()
    : CKtDetectShapeList<IKtDetectTriangle, SKtNLTriangleInfo>(kTriangleDistance, kTriangleShapeCode,
                                                               eCmdDetectTriangle)
{
}
