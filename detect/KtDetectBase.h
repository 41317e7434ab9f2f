// What the seven detect objects share: the attached device, the one way they send a
// command, and the operations that every kind answers alike.
#ifndef KT_DETECT_BASE_H
#define KT_DETECT_BASE_H

#include <limits>
#include <vector>

#include "KtDetectObject.h"
#include "KtResultCodes.h"
#include "KtTavixDevice.h"
#include "framework/KtByteWriter.h"

// Attaching and detaching, reached from KtAttachDetectDevice / KtDetachDetectDevice;
// every detect object this library makes has it.
class IKtDetectAttachable
{
public:
    // -1 when a device is attached already, or when device is null or cannot execute
    // commands; otherwise holds one reference on it and returns 0.
    virtual int AttachDevice(IKtDevice* device) = 0;
    // Gives the device's reference back; nothing when unattached.
    virtual void DetachDevice() = 0;

protected:
    ~IKtDetectAttachable() {}
};

// Thread safety: none; the host serialises the calls on one object.
template <typename TInterface>
class CKtDetectBase : public TInterface, public IKtDetectAttachable
{
public:
    int AttachDevice(IKtDevice* device) override
    {
        if (m_device)
            return KT_E_ARGUMENT;
        m_device = dynamic_cast<IKtTavixDetectDevice*>(device);
        if (!m_device)
            return KT_E_ARGUMENT;
        m_device->AddRef();
        return KT_OK;
    }
    void DetachDevice() override { KtSafeRelease(&m_device); }

    void GetResolution(SKtVideoResolution&) override {}
    int EnableAutoDetect(bool) override { return KT_E_NOT_SUPPORTED; }
    bool IsAutoDetecting() override { return false; }
    int GetDetectResult(IKtDetectResult**) override { return KT_E_ARGUMENT; }
    void RegisterResultSink(IKtEyeDeviceSink*) override {}
    void UnRegisterResultSink() override {}
    int QueryAlgo(IKtEyeAlgo**) override { return KT_E_NOT_SUPPORTED_BY_OBJECT; }

protected:
    CKtDetectBase() : m_device(nullptr) {}
    ~CKtDetectBase() override { KtSafeRelease(&m_device); }

    bool _IsAttached() const { return m_device != nullptr; }

    // Sends command with bytes as its payload (none when empty) and returns the device's
    // result; -1 for a payload beyond a command's 32-bit length. The caller has checked
    // that a device is attached.
    int _SendBytes(EKtTavixDeviceCmd command, std::vector<unsigned char>& bytes, bool wait)
    {
        if (bytes.size() > std::numeric_limits<unsigned int>::max())
            return KT_E_ARGUMENT;
        return m_device->ExecuteCmd(command, bytes.empty() ? nullptr : bytes.data(),
                                    static_cast<unsigned int>(bytes.size()), wait, g_nTavixWaitForever);
    }
    // Sends command with the payload last built by _NewPayload.
    int _Send(EKtTavixDeviceCmd command, bool wait) { return _SendBytes(command, m_payload, wait); }
    // Sends command without payload.
    int _SendEmpty(EKtTavixDeviceCmd command, bool wait)
    {
        m_payload.clear();
        return _Send(command, wait);
    }
    // A writer over m_payload, emptied first; the buffer keeps its capacity between calls.
    CKtByteWriter _NewPayload()
    {
        m_payload.clear();
        return CKtByteWriter(m_payload);
    }

private:
    IKtTavixDetectDevice* m_device;        // one reference held while attached, else null
    std::vector<unsigned char> m_payload;  // the payload of the command being sent
};

#endif
