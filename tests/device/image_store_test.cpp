// The image store with real packets, JPEG and pools behind a fake command port: a kept
// packet decodes into two surfaces at the detect regions' origins, lengths past the
// payload are refused, a pair left from an earlier request never answers a new one, and a
// wait ends on a transferred image, its time-out, or a shut gate.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "KtResultCodes.h"
#include "device/KtImageStore.h"
#include "protocol/KtPackageParser.h"
#include "support/TestBytes.h"
#include "support/TestJpeg.h"
#include "tests/device/FakeDevicePorts.h"

namespace
{
// The session, and detect regions at fixed origins.
class CFakeDevice : public devicetest::CFakeSession, public IKtRegionSource
{
public:
    void GetROIs(SKtNLROIRect& left, SKtNLROIRect& right) override
    {
        left = {10, 0, 20, 0};
        right = {30, 0, 40, 0};
    }
};

class ImageStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CKtPackageParser::CreateInstance(&m_parser));
        ASSERT_TRUE(KtCreateSurfacePool(&m_surfaces));
        ASSERT_TRUE(KtCreateMemBlockPool(&m_blocks));
        m_store.reset(new CKtImageStore(m_device, m_device, m_parser, m_surfaces));
        ASSERT_TRUE(m_store->IsValid());
        IKtSurface* surface = nullptr;
        ASSERT_TRUE(m_surfaces->GetSurface(8, 4, eSurfaceGray8, &surface));
        memset(surface->GetData(), 0x80, 8 * 4);
        m_jpeg = EncodeJpegBytes(surface, 90);
        KtSafeRelease(&surface);
    }
    void TearDown() override
    {
        m_store.reset();
        KtSafeRelease(&m_blocks);
        KtSafeRelease(&m_surfaces);
        KtSafeRelease(&m_parser);
    }

    // Hands the store one image packet of payload through handler.
    int Deliver(int (CKtImageStore::*handler)(const SKtProcFunParam*), const Bytes& payload)
    {
        Bytes frame;
        EXPECT_TRUE(CKtPackageParser::AppendFrame(SKtCommand(6, 2, 4, 1), payload.data(),
                                                  static_cast<unsigned int>(payload.size()), frame));
        IKtMemBlock* block = nullptr;
        EXPECT_TRUE(m_blocks->GetMemBlock(static_cast<unsigned int>(frame.size()), &block));
        IKtMemBlock::SKtLockMemory memory;
        EXPECT_TRUE(block->LockMemory(memory));
        memcpy(memory.data, frame.data(), frame.size());
        block->UnLockMemory();
        SKtProcFunParam param = {block, nullptr, static_cast<int>(payload.size())};
        const int result = (m_store.get()->*handler)(&param);
        KtSafeRelease(&block);
        return result;
    }
    Bytes Pair() const
    {
        return Concat({Le32(static_cast<uint32_t>(m_jpeg.size())), m_jpeg, Le32(static_cast<uint32_t>(m_jpeg.size())),
                       m_jpeg});
    }

    CFakeDevice m_device;
    CKtPackageParser* m_parser = nullptr;
    IKtSurfacePool* m_surfaces = nullptr;
    IKtRandomMemBlockPool* m_blocks = nullptr;
    std::unique_ptr<CKtImageStore> m_store;
    Bytes m_jpeg;
};

TEST_F(ImageStoreTest, AKeptPairDecodesAtTheRegionsOriginsAndLengthsPastThePayloadAreRefused)
{
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    const auto never = [] { return false; };
    ASSERT_EQ(0, Deliver(&CKtImageStore::OnTransImage, Pair()));
    ASSERT_EQ(0, m_store->WaitImage(&left, &right, 1000, never));
    ASSERT_TRUE(left && right);
    EXPECT_EQ(8u, left->GetWidth());
    EXPECT_EQ(10, left->GetOrigin().x);
    EXPECT_EQ(20, left->GetOrigin().y);
    EXPECT_EQ(30, right->GetOrigin().x);
    EXPECT_EQ(40, right->GetOrigin().y);
    KtSafeRelease(&left);
    KtSafeRelease(&right);

    const Bytes cut[] = {
        Concat({Le32(static_cast<uint32_t>(m_jpeg.size()) + 1), m_jpeg}),           // the first image past the end
        Concat({Le32(static_cast<uint32_t>(m_jpeg.size())), m_jpeg, Le32(0xFFFFFFF0u)}), // the second length huge
        Concat({Le32(3), {1, 2, 3}, Le32(3), {4, 5, 6}}),                              // no image in the bytes
    };
    for (const Bytes& payload : cut)
    {
        ASSERT_EQ(0, Deliver(&CKtImageStore::OnTransImage, payload));
        EXPECT_EQ(KT_E_KEPT_PACKET_UNREADABLE, m_store->WaitImage(&left, &right, 1000, never));
        EXPECT_EQ(nullptr, left);
    }
    EXPECT_EQ(KT_E_REPLY_MISSING, m_store->OnTransImage(nullptr));
}

TEST_F(ImageStoreTest, ARequestIsAnsweredOnlyByThePairThatCameForIt)
{
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    // A pair kept from before the request is dropped: with no new one there is nothing.
    ASSERT_EQ(0, Deliver(&CKtImageStore::OnImageResult, Pair()));
    EXPECT_EQ(KT_E_DATA_MISSING, m_store->RequestImage(2, &left, &right, 100));
    ASSERT_EQ(1u, m_device.m_sent.size());
    EXPECT_EQ(eCmdGetImage, m_device.m_sent[0].cmd);
    EXPECT_EQ(Le32(2), m_device.m_sent[0].payload) << "the quality is the request's payload";
    m_device.m_onExecute = [this] { Deliver(&CKtImageStore::OnImageResult, Pair()); };
    ASSERT_EQ(0, m_store->RequestImage(1, &left, &right, 100));
    EXPECT_TRUE(left && right);
    KtSafeRelease(&left);
    KtSafeRelease(&right);
}

TEST_F(ImageStoreTest, AWaitEndsOnItsTimeOutOrAShutGateWithoutAnImage)
{
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    EXPECT_EQ(KT_E_TIMEOUT, m_store->WaitImage(&left, &right, 10, [] { return false; }));
    // A kept request answer does not wake a capture wait; Wake does.
    ASSERT_EQ(0, Deliver(&CKtImageStore::OnImageResult, Pair()));
    EXPECT_EQ(KT_E_TIMEOUT, m_store->WaitImage(&left, &right, 10, [] { return false; }));
    m_store->Drop();
    m_store->Wake();
    EXPECT_EQ(KT_E_BROKEN, m_store->WaitImage(&left, &right, 1000, [] { return true; }));
}
}
