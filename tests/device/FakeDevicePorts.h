// The ports a device component is built with, faked for its unit tests: a session that
// records every command and answers from a reply record the handlers write, and a gate
// that refuses the guarded operations while a stream is marked.
#ifndef KT_TESTS_DEVICE_FAKE_DEVICE_PORTS_H
#define KT_TESTS_DEVICE_FAKE_DEVICE_PORTS_H

#include <cstring>
#include <functional>
#include <vector>

#include "KtResultCodes.h"
#include "device/KtDevicePorts.h"
#include "protocol/KtTavixCmdTransfer.h"
#include "support/TestBytes.h"

namespace devicetest
{
class CFakeSession : public IKtCommandPort, public IKtReplyRecord
{
public:
    struct SSent
    {
        EKtTavixDeviceCmd cmd;
        Bytes payload;
        unsigned int timeout;
    };

    // Records the command, runs m_onExecute, then answers busy m_busyAnswers times and
    // m_result after that.
    int Execute(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout) override
    {
        m_sent.push_back({cmd, data ? Bytes(data, data + length) : Bytes(), timeout});
        if (m_onExecute)
            m_onExecute();
        if (m_busyAnswers > 0)
        {
            --m_busyAnswers;
            return KT_E_SENSOR_BUSY;
        }
        return m_result;
    }
    int ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t value) override
    {
        return Execute(cmd, reinterpret_cast<unsigned char*>(&value), sizeof(value), g_nTavixWaitForever);
    }
    // On success the whole reply record is copied into out.
    int Request(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, SKtTavixNotifyData& out) override
    {
        const int result = Execute(cmd, data, length, g_nTavixWaitForever);
        if (result == 0)
            memcpy(out.data, m_record, sizeof(m_record));
        return result;
    }
    void SwitchRecvMode(bool) override {}
    int Reconnect() override { return 0; }
    bool HasChannel() override { return m_channel; }
    bool OnCallbackThread() const override { return false; }

    void WriteReply(unsigned int offset, const void* data, unsigned int length) override
    {
        if (offset <= sizeof(m_record) && length <= sizeof(m_record) - offset)
            memcpy(m_record + offset, data, length);
    }

    std::vector<EKtTavixDeviceCmd> Commands() const
    {
        std::vector<EKtTavixDeviceCmd> commands;
        for (const SSent& sent : m_sent)
            commands.push_back(sent.cmd);
        return commands;
    }
    Bytes RecordBytes(size_t count) const { return Bytes(m_record, m_record + count); }

    int m_result = 0;
    unsigned int m_busyAnswers = 0;
    bool m_channel = true;
    std::function<void()> m_onExecute;
    std::vector<SSent> m_sent;
    unsigned char m_record[sizeof(SKtTavixNotifyData::data)] = {};
};

class CFakeGate : public IKtOperationGate
{
public:
    int CheckCommand(bool refusedWhileStreaming) override
    {
        return refusedWhileStreaming && m_streaming ? KT_E_STREAMING : 0;
    }
    bool IsStreaming() override { return m_streaming; }

    bool m_streaming = false;
};

// Runs a component's reply handler on payload, as the receive thread does.
template <typename Component>
int Handle(Component& component, int (Component::*handler)(const SKtProcFunParam*), Bytes payload)
{
    SKtProcFunParam param = {nullptr, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size())};
    return (component.*handler)(&param);
}
}

#endif
