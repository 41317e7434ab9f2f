// Triangle detection (type 6): the triangles to look for go out with each Detect.
#ifndef KT_DETECT_TRIANGLE_H
#define KT_DETECT_TRIANGLE_H

#include "detect/KtDetectShape.h"

// Thread safety: none; the host serialises the calls on one object.
class CKtDetectTriangle final : public CKtDetectShapeList<IKtDetectTriangle, SKtNLTriangleInfo>
{
public:
    CKtDetectTriangle();
    int SetDetectTriangleParam(const std::vector<SKtNLTriangleInfo>& triangles) override
    {
        return _SetEntries(triangles);
    }
    void GetDetectTriangleParam(std::vector<SKtNLTriangleInfo>& triangles) override { _GetEntries(triangles); }
};

#endif
