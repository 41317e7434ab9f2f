// Cow nipple detection (type 8): a low and high parameter pair sent to the sensor.
#ifndef KT_DETECT_COW_NIPPLE_H
#define KT_DETECT_COW_NIPPLE_H

#include "detect/KtDetectBase.h"

// Thread safety: none; the host serialises the calls on one object.
class CKtDetectCowNipple final : public CKtDetectBase<IKtDetectCowNipple>
{
public:
    CKtDetectCowNipple();
    // Sends the produce detection; -1 unattached.
    int Detect() override;
    // -1 unattached; 0 without sending for the stored pair; -1 when low > high; otherwise
    // the sensor's answer, the pair being stored when it accepted it.
    int SetDetectCowNippleParam(int low, int high) override;
    int GetDetectCowNippleParam(int& low, int& high) override;

private:
    int m_lowParam;
    int m_highParam;
};

#endif
