// Workpiece slot detection (type 7): a distance range sent as a configuration text, the
// catch direction, and the workpiece standard and machine data files sent whole.
#ifndef KT_DETECT_WORKPIECE_SLOT_H
#define KT_DETECT_WORKPIECE_SLOT_H

#include "detect/KtDetectShape.h"

// Thread safety: none; the host serialises the calls on one object.
class CKtDetectWorkpieceSlot final : public CKtDetectShape<IKtDetectWorkPieceSlot>
{
public:
    CKtDetectWorkpieceSlot();

    // Attaches as every detect object does, then asks the sensor for its catch direction
    // (the answer is not used).
    int AttachDevice(IKtDevice* device) override;
    // Sends the workpiece slot detection; -1 unattached.
    int Detect() override;
    // 0 without sending when direction is the stored one; otherwise sends it and stores it
    // when the sensor accepted it.
    int SetCatchDirect(unsigned char direction) override;
    unsigned char GetCatchDirect() override { return m_catchDirect; }
    void SendWorkpieceStandardFile(const char* path) override;
    void SendMachineDataFile(const char* path) override;

    // Stores direction without sending it.
    void UpdateCatchDirect(unsigned char direction) { m_catchDirect = direction; }

private:
    void _WriteDistancePayload(CKtByteWriter& payload, int minDistance, int maxDistance) override;
    // Sends the file at path whole with command; nothing unattached or for a file that
    // cannot be read or is empty.
    void _SendFile(const char* path, EKtTavixDeviceCmd command);
    // Reads the whole file at path into bytes; false when it cannot be read, is empty or
    // is larger than one command can carry.
    static bool _LoadFile(const char* path, std::vector<unsigned char>& bytes);

    unsigned char m_catchDirect;
};

#endif
