// The command session against an emulated sensor: commands and the reply record, the one
// reconnect and resend of a command that found the connection broken (not for one that
// moves the sensor), and the refusal of commands from a delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "KtResultCodes.h"
#include "device/KtCommandSession.h"
#include "protocol/KtPackageParser.h"
#include "support/TestBytes.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// Stands for the device: the session's owner, and a receiver that writes every reply
// payload into the session's reply record, as the reply handlers do.
class CReplyWriter : public IKtUnknown, public IKtCmdTransferCallBack
{
public:
    int OnTransData(const SKtCommand& cmd, const SKtProcFunParam& param) override
    {
        // The begin and end reports carry no reply.
        if (m_session && param.length > 0 && cmd.group != g_nKtExecutionGroup)
            m_session->WriteReply(0, param.data, static_cast<unsigned int>(param.length));
        return 0;
    }
    void OnNotifyDeviceWorkStatus(EKtDeviceWorkStatus) override {}
    CKtCommandSession* m_session = nullptr;
};

class CommandSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KtCreateMemBlockPool(&m_memPool));
        m_session.reset(new CKtCommandSession(&m_owner, [this] { ++m_reconnects; }));
        m_owner.m_session = m_session.get();
    }
    void TearDown() override
    {
        m_session.reset();
        if (m_sensor)
            m_sensor->Stop();
        m_sensor.reset();
        KtSafeRelease(&m_memPool);
    }
    void Connect(const std::string& address)
    {
        m_sensor.reset(new CSimSensor(address));
        ASSERT_TRUE(m_sensor->Start());
        ASSERT_EQ(0, m_session->Connect(m_memPool, address.c_str(), 3, &m_owner));
        ASSERT_TRUE(m_session->IsConnected());
    }
    // The script of a command whose first answer closes the connection.
    void DropFirstAnswerOf(unsigned int group, unsigned int item, unsigned int action)
    {
        std::shared_ptr<int> calls = std::make_shared<int>(0);
        m_sensor->SetHandler(group, item, action, [calls](CSimSensor& sensor, const SSimFrame& request) {
            SSimScript script;
            if ((*calls)++ == 0)
                script.dropAfterBytes = 0;
            sensor.Answer(request, script);
        });
    }

    IKtRandomMemBlockPool* m_memPool = nullptr;
    CReplyWriter m_owner;
    std::unique_ptr<CKtCommandSession> m_session;
    std::unique_ptr<CSimSensor> m_sensor;
    std::atomic<int> m_reconnects{0};
};

TEST_F(CommandSessionTest, RequestCopiesTheReplyRecordOnlyWhenTheCommandSucceeds)
{
    Connect("127.61.9.1");
    SSimScript answer;
    answer.dataPackets.push_back(SSimPacket(1, 12, 4, Le32(0xA1B2C3D4u))); // the status data packet
    m_sensor->SetScript(eCmdGetSysStatus, answer);
    SKtTavixNotifyData reply;
    memset(&reply, 0xEE, sizeof(reply));
    ASSERT_EQ(0, m_session->Request(eCmdGetSysStatus, nullptr, 0, reply));
    EXPECT_EQ(Le32(0xA1B2C3D4u), Bytes(reply.data, reply.data + 4));

    SSimScript refused;
    refused.statusCode = -5;
    m_sensor->SetScript(eCmdGetSysStatus, refused);
    memset(&reply, 0xEE, sizeof(reply));
    EXPECT_EQ(-5, m_session->Request(eCmdGetSysStatus, nullptr, 0, reply));
    EXPECT_EQ(Bytes(4, 0xEE), Bytes(reply.data, reply.data + 4));
}

TEST_F(CommandSessionTest, ABrokenConnectionIsMadeAgainAndTheCommandSentOnceMoreUnlessItMovesTheSensor)
{
    Connect("127.61.9.2");
    DropFirstAnswerOf(3, 14, 1); // the gap setter
    EXPECT_EQ(0, m_session->ExecuteWord(eCmdSetGap, 5));
    EXPECT_EQ(1, m_reconnects.load());
    EXPECT_EQ(2u, m_sensor->Frames().size());
    EXPECT_EQ(2u, m_sensor->ConnectionCount());

    // An address setter that broke the connection is not sent again: the sensor may have moved.
    SSimScript drop;
    drop.dropAfterBytes = 0;
    m_sensor->SetScript(eCmdSetEyeAddress, drop);
    m_sensor->ClearFrames();
    const unsigned char address[4] = {127, 61, 9, 3};
    EXPECT_EQ(KT_E_BROKEN, m_session->Execute(eCmdSetEyeAddress, const_cast<unsigned char*>(address), 4, 2000));
    EXPECT_EQ(1u, m_sensor->Frames().size());
    EXPECT_EQ(1, m_reconnects.load());
    EXPECT_TRUE(CKtCommandSession::ChangesAddress(eCmdSetEyeAddress));
    EXPECT_FALSE(CKtCommandSession::ChangesAddress(eCmdSetGap));
}

TEST_F(CommandSessionTest, ADeliveryRefusesCommandsAndWithoutAChannelNothingIsSent)
{
    Connect("127.61.9.4");
    {
        CKtCommandSession::CDelivery delivering(*m_session);
        EXPECT_TRUE(m_session->OnCallbackThread());
        EXPECT_EQ(KT_E_CALLBACK_THREAD, m_session->ExecuteWord(eCmdSetGap, 1));
        SKtTavixNotifyData reply;
        EXPECT_EQ(KT_E_CALLBACK_THREAD, m_session->Request(eCmdGetSysStatus, nullptr, 0, reply));
    }
    EXPECT_FALSE(m_session->OnCallbackThread());
    EXPECT_TRUE(m_sensor->Frames().empty());
    m_session->Shutdown();
    EXPECT_FALSE(m_session->HasChannel());
    EXPECT_EQ(KT_E_BROKEN, m_session->ExecuteWord(eCmdSetGap, 1));
    EXPECT_EQ(KT_E_BROKEN, m_session->Reconnect());
    {
        CKtCommandSession::CDelivery delivering(*m_session);
        EXPECT_EQ(KT_E_BROKEN, m_session->ExecuteWord(eCmdSetGap, 1));
    }
    EXPECT_TRUE(m_sensor->Frames().empty());
}
}
