// The information store behind a fake command port: the Q matrix is read once, the
// version reply fills the entries it carries (and the description's version once), and
// the creation record of a result carries what the store holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KtResultCodes.h"
#include "device/KtInformationStore.h"
#include "support/TestBytes.h"

namespace
{
// Answers every command with 0; a Q matrix request gets q in its reply record.
class CFakeCommands : public IKtCommandPort
{
public:
    int Execute(EKtTavixDeviceCmd cmd, unsigned char*, unsigned int, unsigned int) override
    {
        m_commands.push_back(cmd);
        return m_result;
    }
    int ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t) override { return Execute(cmd, nullptr, 0, 0); }
    int Request(EKtTavixDeviceCmd cmd, unsigned char*, unsigned int, SKtTavixNotifyData& out) override
    {
        m_commands.push_back(cmd);
        if (m_result == 0 && cmd == eCmdGetQMatrix)
            memcpy(out.data, q, sizeof(q));
        return m_result;
    }
    void SwitchRecvMode(bool) override {}
    int Reconnect() override { return 0; }
    bool HasChannel() override { return true; }
    bool OnCallbackThread() const override { return false; }

    double q[16] = {1, 0, 0, -640, 0, 1, 0, -480, 0, 0, 0, 1000, 0, 0, 0.01, 0};
    int m_result = 0;
    std::vector<EKtTavixDeviceCmd> m_commands;
};

int Handle(CKtInformationStore& store, int (CKtInformationStore::*handler)(const SKtProcFunParam*), Bytes payload)
{
    SKtProcFunParam param = {nullptr, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size())};
    return (store.*handler)(&param);
}

// A version reply of count entries of 100 bytes, entry i holding the text "v<i>".
Bytes VersionReply(unsigned int count)
{
    Bytes reply(100 * count, 0);
    for (unsigned int i = 0; i < count; ++i)
        reply[100 * i] = 'v', reply[100 * i + 1] = static_cast<unsigned char>('0' + i);
    return reply;
}

TEST(InformationStore, TheQMatrixIsReadOnceAndGoesIntoEveryCreationRecord)
{
    CFakeCommands commands;
    CKtInformationStore store(commands);
    commands.m_result = -5;
    EXPECT_EQ(-5, store.UpdateQMatrix());
    commands.m_result = 0;
    ASSERT_EQ(0, store.UpdateQMatrix());
    ASSERT_EQ(0, store.UpdateQMatrix());
    EXPECT_EQ(2u, commands.m_commands.size()) << "read again only after a failure";
    ASSERT_EQ(0, Handle(store, &CKtInformationStore::OnFixDisparity, Le32(42)));
    IKtDetectFactory::SKtCreateDetectResultParam record;
    memset(&record, 0xEE, sizeof(record));
    store.FillCreateParam(record);
    EXPECT_EQ(0, memcmp(record.qMatrix, commands.q, sizeof(commands.q)));
    EXPECT_EQ(42u, record.fixDisparity);
    EXPECT_EQ(0u, record.timeStamp);
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(store, &CKtInformationStore::OnFixDisparity, Bytes(3)));
    EXPECT_EQ(42u, store.GetFixDisparity());
}

TEST(InformationStore, AVersionReplyFillsTheEntriesItCarriesAndTheDescriptionOnce)
{
    struct SCase
    {
        unsigned int entries;
        int code;
        unsigned long long mask; // presence bits after the reply
        bool description;
    };
    const SCase cases[] = {
        {3, 0, (1ull << 1) | (1ull << 2) | (1ull << 3), false},
        {10, 0, 0x1FEull, true}, // bits 1..8; the eighth entry is skipped, the tenth is the description
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.entries);
        CFakeCommands commands;
        CKtInformationStore store(commands);
        EXPECT_EQ(c.code, Handle(store, &CKtInformationStore::OnVersion, VersionReply(c.entries)));
        SKtNLVersionInfo version;
        memset(&version, 0, sizeof(version));
        char description[64] = "from discovery";
        ASSERT_EQ(0, store.GetVersion(version, description));
        EXPECT_EQ(c.mask, version.mask);
        EXPECT_STREQ("v0", version.appVersion);
        EXPECT_STREQ(c.description ? "v9" : "from discovery", description);
        // Handed on once: a later version read leaves the caller's text alone.
        strcpy(description, "kept");
        ASSERT_EQ(0, store.GetVersion(version, description));
        EXPECT_STREQ("kept", description);
    }
    CFakeCommands commands;
    CKtInformationStore store(commands);
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(store, &CKtInformationStore::OnVersion, Bytes(150, 1)));
    EXPECT_EQ(KT_E_REPLY_MISSING, store.OnVersion(nullptr));
}
}
