// Red dates (type 9) and asparagus (type 10) detections: a trigger and a target width
// kept for the host.
#ifndef KT_DETECT_PRODUCE_H
#define KT_DETECT_PRODUCE_H

#include "detect/KtDetectBase.h"

// Thread safety: none; the host serialises the calls on one object.
template <typename TInterface>
class CKtDetectProduce : public CKtDetectBase<TInterface>
{
public:
    // Sends the produce detection; -1 unattached.
    int Detect() override
    {
        if (!this->_IsAttached())
            return KT_E_ARGUMENT;
        return this->_SendEmpty(eCmdDetectProduce, true);
    }
    // Stores the width; it is not sent to the sensor.
    int SetTargetWidth(double width) override
    {
        m_targetWidth = width;
        return KT_OK;
    }

protected:
    CKtDetectProduce() : m_targetWidth(0.0) {}

private:
    double m_targetWidth;
};

class CKtDetectRedDates final : public CKtDetectProduce<IKtDetectRedDates>
{
};

class CKtDetectAsparagus final : public CKtDetectProduce<IKtDetectAsparagus>
{
};

#endif
