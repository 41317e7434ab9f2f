// What the device's components need of each other, as small interfaces: the command path
// and the reply record (the command session), the host's callbacks and the operation check
// (the facade) and what a detection result is made with (the information store). A component holds the ports it needs, never another
// component.
#ifndef KT_DEVICE_PORTS_H
#define KT_DEVICE_PORTS_H

#include "KtDetectResult.h"
#include "KtTavixDevice.h"

// The command path. Thread safety: every operation from any thread.
class IKtCommandPort
{
public:
    virtual ~IKtCommandPort() {}
    // Sends one command and waits for its end (timeout ms; g_nTavixWaitForever: the device's
    // command limit). 0 or the code of the channel or the sensor; KT_E_BROKEN without a
    // connection; KT_E_CALLBACK_THREAD from a callback.
    virtual int Execute(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout) = 0;
    // Execute with one u32 as payload and the device's command limit.
    virtual int ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t value) = 0;
    // Execute with the device's command limit; on 0 the reply record is copied into out.
    virtual int Request(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, SKtTavixNotifyData& out) = 0;
    // Receive-all mode of the channel, when there is one.
    virtual void SwitchRecvMode(bool recvAll) = 0;
    // Connects a broken connection again: 0, the channel's code, or KT_E_BROKEN without one.
    virtual int Reconnect() = 0;
    // True while a channel exists (from Open to Close), broken or not.
    virtual bool HasChannel() = 0;
    // True on the thread that delivers one of the device's packets or statuses now.
    virtual bool OnCallbackThread() const = 0;
};

// The reply record that reply handlers fill and a request copies. Thread safety: any thread.
class IKtReplyRecord
{
public:
    virtual ~IKtReplyRecord() {}
    // Writes length bytes at offset of the record (nothing when they do not fit).
    virtual void WriteReply(unsigned int offset, const void* data, unsigned int length) = 0;
};

// The device's one check before an operation sends commands. Thread safety: any thread.
class IKtOperationGate
{
public:
    virtual ~IKtOperationGate() {}
    // From a callback KT_E_CALLBACK_THREAD (KT_E_BROKEN once there is no connection), then
    // KT_E_STREAMING while a stream runs when refusedWhileStreaming; else 0.
    virtual int CheckCommand(bool refusedWhileStreaming) = 0;
    // True while a stream is marked running.
    virtual bool IsStreaming() = 0;
};

// The host's side of the device. Thread safety: from any thread.
class IKtHostPort
{
public:
    virtual ~IKtHostPort() {}
    // Calls the host's notify, when set, on a thread that already delivers a packet.
    virtual void Notify(EKtDeviceWorkStatus status) = 0;
    // Calls the host's notify from a thread of the device's own (stream recovery) as a
    // callback that may release the device: false when it was destroyed by it.
    virtual bool DeliverNotify(EKtDeviceWorkStatus status) = 0;
    virtual bool HasNotify() = 0;
    // The host's data callback (not owned), or null.
    virtual IKtTavixDeviceCallBack* CallBack() = 0;
    // Sends the initialisation command again (a sensor that restarted).
    virtual int Reinitialise() = 0;
};

// The detect regions the device holds. Thread safety: from any thread.
class IKtRegionSource
{
public:
    virtual ~IKtRegionSource() {}
    virtual void GetROIs(SKtNLROIRect& left, SKtNLROIRect& right) = 0;
};

// What a detection result is made with. Thread safety: from any thread.
class IKtDetectionContext
{
public:
    virtual ~IKtDetectionContext() {}
    // Reads the Q matrix from the sensor unless it is held already: 0 or the code.
    virtual int UpdateQMatrix() = 0;
    // The creation record of a result, zero-filled, with the Q matrix, ROIs and fixed disparity.
    virtual void FillCreateParam(IKtDetectFactory::SKtCreateDetectResultParam& param) = 0;
};

#endif
