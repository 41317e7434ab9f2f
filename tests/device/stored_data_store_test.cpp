// The stored data store behind a fake command port: a named area is asked for once and
// then served from the copy its reply handler filled, the algorithm table takes whole
// records only, and masked data goes out XORed with the key, never without one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KtResultCodes.h"
#include "device/KtStoredData.h"
#include "protocol/KtPackageParser.h"
#include "support/TestBytes.h"
#include "tests/device/FakeDevicePorts.h"

namespace
{
class CFakeDevice : public devicetest::CFakeSession, public devicetest::CFakeGate
{
};

struct SStoreFixture
{
    SStoreFixture()
    {
        EXPECT_TRUE(CKtPackageParser::CreateInstance(&parser));
        store.reset(new CKtStoredData(device, device, parser));
        KtSafeRelease(&parser);
    }
    CFakeDevice device;
    CKtPackageParser* parser = nullptr;
    std::unique_ptr<CKtStoredData> store;
};

using devicetest::Handle;

Bytes NameField(const char* name)
{
    Bytes field(64, 0);
    memcpy(field.data(), name, strlen(name));
    return field;
}

TEST(StoredDataStore, ANamedAreaIsAskedForOnceAndServedFromItsCopy)
{
    SStoreFixture fixture;
    CKtStoredData& store = *fixture.store;
    fixture.device.m_result = -7;
    unsigned char buffer[8] = {};
    unsigned int size = 99;
    EXPECT_EQ(-7, store.ReadData(IKtDevice::eMatrixData, buffer, sizeof(buffer), &size));
    EXPECT_EQ(99u, size);
    fixture.device.m_result = 0;
    // The reply names its area; one of another name changes nothing.
    ASSERT_EQ(0, Handle(store, &CKtStoredData::OnPrivateData, Concat({NameField("KtMatrixData"), {1, 2, 3, 4, 5}})));
    ASSERT_EQ(0, Handle(store, &CKtStoredData::OnPrivateData, Concat({NameField("KtOther"), {9}})));
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(store, &CKtStoredData::OnPrivateData, Bytes(63, 'K')));
    ASSERT_EQ(0, store.ReadData(IKtDevice::eMatrixData, buffer, 3, &size));
    EXPECT_EQ(5u, size) << "the area's full size";
    EXPECT_EQ((Bytes{1, 2, 3, 0}), Bytes(buffer, buffer + 4));
    ASSERT_EQ(0, store.ReadData(IKtDevice::eMatrixData, buffer, sizeof(buffer), &size));
    EXPECT_EQ(2u, fixture.device.m_sent.size()) << "read again only after a failure";
    EXPECT_EQ(NameField("KtMatrixData"), fixture.device.m_sent.back().payload);

    // A write sends the name and the bytes and keeps them once the sensor took them.
    const unsigned char written[] = {7, 7};
    ASSERT_EQ(0, store.WriteMultiEyeData(const_cast<unsigned char*>(written), sizeof(written)));
    EXPECT_EQ(Concat({NameField("KtMultiEyeData"), {7, 7}}), fixture.device.m_sent.back().payload);
    unsigned int length = sizeof(buffer);
    ASSERT_EQ(0, store.ReadMultiEyeData(buffer, length));
    EXPECT_EQ(2u, length);
    EXPECT_EQ(KT_E_NOT_SUPPORTED, store.ReadData(static_cast<IKtDevice::EKtOpDataType>(77), buffer, 1, &size));
}

TEST(StoredDataStore, TheAlgorithmTableTakesWholeRecordsOnly)
{
    SStoreFixture fixture;
    CKtStoredData& store = *fixture.store;
    const unsigned int record = sizeof(SKtEyeInnerAlgoLibInfo);
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(store, &CKtStoredData::OnAlgoInfo, Concat({Le32(2), Bytes(2 * record - 1, 1)})));
    ASSERT_EQ(0, Handle(store, &CKtStoredData::OnAlgoInfo, Concat({Le32(2), Bytes(2 * record, 1)})));
    SKtEyeInnerAlgoLibInfo infos[2];
    memset(infos, 0, sizeof(infos));
    unsigned int count = 2;
    ASSERT_EQ(0, store.ReadAlgoInfo(infos, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(Bytes(2 * record, 1), Bytes(reinterpret_cast<unsigned char*>(infos),
                                           reinterpret_cast<unsigned char*>(infos) + 2 * record));
    fixture.device.m_streaming = true;
    EXPECT_EQ(KT_E_STREAMING, store.ReadAlgoInfo(infos, &count));
    EXPECT_EQ(KT_E_STREAMING, store.ReadAlgoData("name", nullptr, count));
}

TEST(StoredDataStore, MaskedDataGoesOutXoredWithTheKeyAndNeverWithoutOne)
{
    SStoreFixture fixture;
    CKtStoredData& store = *fixture.store;
    const unsigned char data[] = {0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(KT_E_STORED_DATA, store.WriteCustomData(0, data, sizeof(data)));
    unsigned char buffer[4];
    EXPECT_EQ(KT_E_STORED_DATA, store.ReadCustomData(0, buffer, sizeof(buffer)));
    EXPECT_TRUE(fixture.device.m_sent.empty());

    store.SetKey("AB");
    ASSERT_EQ(0, store.WriteCustomData(3, data, sizeof(data)));
    // The key starts at the offset's position: offset 3 of "AB" is 'B'.
    EXPECT_EQ(Concat({Le32(3), Le32(4), {0x00 ^ 'B', 0x01 ^ 'A', 0x02 ^ 'B', 0x03 ^ 'A'}}),
              fixture.device.m_sent.back().payload);
    EXPECT_EQ(eCmdWriteCustomData, fixture.device.m_sent.back().cmd);
    // A read whose reply never came has nothing to hand out.
    EXPECT_EQ(KT_E_STORED_DATA, store.ReadCustomData(3, buffer, sizeof(buffer)));
    EXPECT_EQ(Concat({Le32(3), Le32(4)}), fixture.device.m_sent.back().payload);
}
}
