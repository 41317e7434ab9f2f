// The shape detections (line, rectangle, triangle, workpiece slot): a detection distance
// range sent to the sensor by a per-kind rule, and a shape count kept for the host.
#ifndef KT_DETECT_SHAPE_H
#define KT_DETECT_SHAPE_H

#include "detect/KtDetectBase.h"

// How one kind sends its distance range.
struct SKtDistanceRule
{
    EKtTavixDeviceCmd command;
    bool stopFirst;      // the stop command goes out first (its result ignored)
    bool ordered;        // refused (-1) unless min < max
    bool compareStored;  // the range already stored is not sent again...
    int unchangedResult; // ...and this is returned instead
};

// Thread safety: none; the host serialises the calls on one object.
template <typename TInterface>
class CKtDetectShape : public CKtDetectBase<TInterface>
{
public:
    // The stored range changes only when the sensor accepted the new one, so that a range
    // it refused is sent again on the next call instead of being taken as unchanged.
    int SetDetectDistance(int minDistance, int maxDistance) override
    {
        if (!this->_IsAttached())
            return KT_E_ARGUMENT;
        if (m_rule.ordered && !(minDistance < maxDistance))
            return KT_E_ARGUMENT;
        if (m_rule.compareStored && minDistance == m_minDistance && maxDistance == m_maxDistance)
            return m_rule.unchangedResult;
        if (m_rule.stopFirst)
            this->_SendEmpty(eCmdStopStream, true);
        CKtByteWriter payload = this->_NewPayload();
        _WriteDistancePayload(payload, minDistance, maxDistance);
        const int result = this->_Send(m_rule.command, true);
        if (result == KT_OK)
        {
            m_minDistance = minDistance;
            m_maxDistance = maxDistance;
        }
        return result;
    }
    void GetDetectDistance(int& minDistance, int& maxDistance) override
    {
        minDistance = m_minDistance;
        maxDistance = m_maxDistance;
    }
    void SetCheckShapeCount(int count) override { m_checkShapeCount = count; }
    int GetCheckShapeCount() override { return m_checkShapeCount; }

protected:
    // shapeCode: the first word of the kind's payloads (unused by the workpiece slot).
    CKtDetectShape(const SKtDistanceRule& rule, int shapeCode)
        : m_rule(rule), m_shapeCode(shapeCode), m_minDistance(0), m_maxDistance(0), m_checkShapeCount(0)
    {
    }

    // The distance payload: shape code, 0, min, max (32-bit words).
    virtual void _WriteDistancePayload(CKtByteWriter& payload, int minDistance, int maxDistance)
    {
        payload.Write<int32_t>(m_shapeCode).Write<int32_t>(0).Write<int32_t>(minDistance).Write<int32_t>(maxDistance);
    }

    const SKtDistanceRule& m_rule;
    const int m_shapeCode;

private:
    int m_minDistance;
    int m_maxDistance;
    int m_checkShapeCount;
};

// A shape detection whose Detect carries the host's list of shapes: shape code, 1, the
// entry count, then the entries byte for byte.
template <typename TInterface, typename TEntry>
class CKtDetectShapeList : public CKtDetectShape<TInterface>
{
public:
    int Detect() override
    {
        if (!this->_IsAttached())
            return KT_E_ARGUMENT;
        CKtByteWriter payload = this->_NewPayload();
        payload.Reserve(3 * sizeof(int32_t) + m_entries.size() * sizeof(TEntry));
        const int shapeCode = this->m_shapeCode;
        payload.Write<int32_t>(shapeCode)
            .Write<int32_t>(1)
            .Write<int32_t>(static_cast<int32_t>(m_entries.size()))
            .WriteBytes(m_entries.data(), m_entries.size() * sizeof(TEntry));
        return this->_Send(m_detectCommand, true);
    }

protected:
    CKtDetectShapeList(const SKtDistanceRule& rule, int shapeCode, EKtTavixDeviceCmd detectCommand)
        : CKtDetectShape<TInterface>(rule, shapeCode), m_detectCommand(detectCommand)
    {
    }

    // Stores a copy of entries (sent with the next Detect); -1 unattached.
    int _SetEntries(const std::vector<TEntry>& entries)
    {
        if (!this->_IsAttached())
            return KT_E_ARGUMENT;
        m_entries = entries;
        return KT_OK;
    }
    void _GetEntries(std::vector<TEntry>& entries) const { entries = m_entries; }

private:
    const EKtTavixDeviceCmd m_detectCommand;
    std::vector<TEntry> m_entries;
};

#endif
