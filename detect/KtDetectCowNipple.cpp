/*
 * Keeps the last low and high pair the sensor accepted, so the getter answers from memory even
 * when unattached.
 */
#include "detect/KtDetectCowNipple.h"

CKtDetectCowNipple::CKtDetectCowNipple() : m_lowParam(0), m_highParam(0)
{
}

int CKtDetectCowNipple::Detect()
{
    if (!_IsAttached())
        return KT_E_ARGUMENT;
    return _SendEmpty(eCmdDetectProduce, true);
}

int CKtDetectCowNipple::SetDetectCowNippleParam(int low, int high)
{
    if (!_IsAttached())
        return KT_E_ARGUMENT;
    // Both values start at 0, so setting 0 and 0 on a new object sends nothing.
    if (low == m_lowParam && high == m_highParam)
        return KT_OK;
    if (low > high)
        return KT_E_ARGUMENT;
    // Twelve bytes: a leading 0, then low and high.
    _NewPayload().Write<int32_t>(0).Write<int32_t>(low).Write<int32_t>(high);
    const int result = _Send(eCmdSetCowNippleParam, true);
    if (result == KT_OK)
    {
        m_lowParam = low;
        m_highParam = high;
    }
    return result;
}

int CKtDetectCowNipple::GetDetectCowNippleParam(int& low, int& high)
{
    low = m_lowParam;
    high = m_highParam;
    return KT_OK;
}
