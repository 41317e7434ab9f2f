// Rectangle detection (type 5): the sizes to look for go out with each Detect.
#ifndef KT_DETECT_RECT_H
#define KT_DETECT_RECT_H

#include "detect/KtDetectShape.h"

// Thread safety: none; the host serialises the calls on one object.
class CKtDetectRect final : public CKtDetectShapeList<IKtDetectRect, SKtNLSizeD>
{
public:
    CKtDetectRect();
    int SetDetectRectParam(const std::vector<SKtNLSizeD>& sizes) override { return _SetEntries(sizes); }
    void GetDetectRectParam(std::vector<SKtNLSizeD>& sizes) override { _GetEntries(sizes); }
};

#endif
