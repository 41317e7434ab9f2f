#include "detect/KtDetectLine.h"

namespace
{
const int kLineShapeCode = 1;

// A new range stops the sensor first; an unchanged one is taken as already set.
const SKtDistanceRule kLineDistance = {eCmdSetLineDetectDistance, true, true, true, KT_OK};
}

CKtDetectLine::CKtDetectLine() : CKtDetectShape<IKtDetectLine>(kLineDistance, kLineShapeCode)
{
}

int CKtDetectLine::Detect()
{
    if (!_IsAttached())
        return KT_E_ARGUMENT;
    _NewPayload().Write<int32_t>(m_shapeCode);
    return _Send(eCmdDetectLine, true);
}
