// Line detection (type 4).
#ifndef KT_DETECT_LINE_H
#define KT_DETECT_LINE_H

#include "detect/KtDetectShape.h"

// Thread safety: none; the host serialises the calls on one object.
class CKtDetectLine final : public CKtDetectShape<IKtDetectLine>
{
public:
    CKtDetectLine();
    // Sends the line detection (its shape code); -1 unattached.
    int Detect() override;
};

#endif
