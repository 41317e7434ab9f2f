// The peak/valley reader and result.
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserPayload.h"
#include "results/KtDetectLaserPeakValleyResult.h"
#include "results/objPeakAndValley.h"

namespace
{
// One 104-byte record: index, left x/y at 8/16, right x/y at 32/40, 3D x/y/z at 56/64/72.
void PutRecord(CPayload& payload, unsigned int index, double leftX, double leftY, double rightX, double rightY,
               double x, double y, double z)
{
    // The second word fills bytes 4 to 7, so the first double lands at 8. The two -1.0 values take
    // bytes 24 and 48, where a reader that picked up the wrong slot would show them as a
    // coordinate.
    payload.Put(index).Put(0u).Put(leftX).Put(leftY).Put(-1.0).Put(rightX).Put(rightY).Put(-1.0);
    payload.Put(x).Put(y).Put(z).Put(0.0).Put(0.0).Put(0.0);
}

// The caller gets one reference and has to release it. The checks in here are EXPECT because
// gtest's ASSERT macros return without a value and so need a void function.
CKtDetectLaserPeakValleyResult* MakeResult()
{
    IKtPool<IKtDetectLaserPeakValleyResult>* pool = nullptr;
    CKtLaserPeakValleyResultAlloc* alloc = new CKtLaserPeakValleyResultAlloc();
    EXPECT_TRUE(CKtPool<IKtDetectLaserPeakValleyResult>::CreateInstance(alloc, 4, &pool));
    // The pool has to hold its own reference to the allocator, since the query below still creates
    // an element after this release.
    alloc->Release();
    IKtDetectLaserPeakValleyResult* result = nullptr;
    EXPECT_TRUE(pool->QueryPoolElement(0, nullptr, &result));
    pool->Release(); // the result lives on, detached
    return static_cast<CKtDetectLaserPeakValleyResult*>(result);
}

TEST(PeakValley, TwoPeaksNoValleys)
{
    CPayload payload;
    // The payload is two counted lists in a row: peak count, peak records, valley count, valley
    // records. The closing zero count is needed even when there are no valleys.
    payload.Put(2);
    // The fractions show that pixel positions are cut toward zero, not rounded: -3.7 becomes -3,
    // 8.9 becomes 8, 100.2 becomes 100 and -0.5 becomes 0. The 3D values stay doubles.
    PutRecord(payload, 41, -3.7, 8.9, 100.2, -0.5, 1.5, 2.5, 3.5);
    PutRecord(payload, 42, 7, 8, 9, 10, 4, 5, 6);
    payload.Put(0);
    CKtDetectLaserPeakValleyResult* result = MakeResult();
    ASSERT_EQ(0, result->SetResultData(payload.Bytes().data(), static_cast<unsigned int>(payload.Size())));
    int count = -1;
    const SKtNL3DPosition* peaks3D = result->Get3DPeakResult(count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(41u, peaks3D[0].index);
    EXPECT_EQ(1.5, peaks3D[0].point.x);
    EXPECT_EQ(3.5, peaks3D[0].point.z);
    EXPECT_EQ(42u, peaks3D[1].index);
    const SKtNL2DPosition* peaks2D = result->Get2DPeakResult(count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(41u, peaks2D[0].index);
    EXPECT_EQ(-3, peaks2D[0].left.x);
    EXPECT_EQ(8, peaks2D[0].left.y);
    EXPECT_EQ(100, peaks2D[0].right.x);
    EXPECT_EQ(0, peaks2D[0].right.y);
    // An empty list gives a null pointer and also sets the count, which still held 2 from the call
    // before.
    EXPECT_EQ(nullptr, result->Get3DValleyResult(count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(3u, result->GetType());
    result->Release();
}

TEST(PeakValley, NewDataKeepsTheImageAndClearingDropsIt)
{
    CPayload payload;
    // With no peaks, the valley count follows the peak count directly, so the record starts at
    // byte 8.
    payload.Put(0).Put(1);
    PutRecord(payload, 5, 1, 2, 3, 4, 5, 6, 7);
    IKtSurfacePool* surfaces = nullptr;
    ASSERT_TRUE(KtCreateSurfacePool(&surfaces));
    IKtSurface* surface = nullptr;
    ASSERT_TRUE(surfaces->GetSurface(4, 4, eSurfaceGray8, &surface));
    CKtDetectLaserPeakValleyResult* result = MakeResult();
    // The image goes in before the data, so the check further down proves that reading a payload
    // leaves it in place.
    result->SetSurface(surface);
    ASSERT_EQ(0, result->SetResultData(payload.Bytes().data(), static_cast<unsigned int>(payload.Size())));
    int count = 0;
    EXPECT_EQ(5u, result->Get2DValleyResult(count)[0].index);
    EXPECT_EQ(1, count);
    IKtSurface* out = nullptr;
    EXPECT_TRUE(result->GetSurface(&out, nullptr));
    EXPECT_EQ(surface, out);
    // GetSurface handed out a reference of its own. The one from the surface pool is still held
    // and is released at the end.
    KtSafeRelease(&out);
    result->SetTimeStamp(77);
    // A recycled result shows nothing of the frame before.
    result->ClearResource();
    // The count is still 1 here, so a zero can come only from this call.
    result->Get3DValleyResult(count);
    EXPECT_EQ(0, count);
    EXPECT_FALSE(result->GetSurface(&out, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, result->GetTimeStamp());
    surface->Release();
    surfaces->Release();
    result->Release();
}

TEST(PeakValley, RefusesShortAndLyingPayloads)
{
    CPayload fivePresentOfTen;
    // Ten records need 1040 bytes after the count, but only 520 follow. The five complete ones are
    // not kept: the whole payload is refused.
    fivePresentOfTen.Put(10);
    for (unsigned int i = 0; i < 5; ++i)
        PutRecord(fivePresentOfTen, i, 0, 0, 0, 0, 0, 0, 0);
    CPayload negativeValleys;
    negativeValleys.Put(0).Put(-1);
    CPayload missingValleyCount;
    // The single peak is complete, but the payload ends at byte 108, where the valley count should
    // be.
    missingValleyCount.Put(1);
    PutRecord(missingValleyCount, 0, 0, 0, 0, 0, 0, 0, 0);
    CPayload hugeCount;
    // In 32-bit arithmetic this count times 104 wraps to -104, so a size check done that way could
    // let it pass.
    hugeCount.Put(0x7FFFFFFF).Put(0);
    const std::vector<unsigned char> cases[] = {fivePresentOfTen.Bytes(), negativeValleys.Bytes(),
                                                missingValleyCount.Bytes(), hugeCount.Bytes(), {1, 2}};
    for (const std::vector<unsigned char>& bytes : cases)
    {
        // The reader takes a pointer to non-const bytes, so each case is copied out of the const
        // array.
        std::vector<unsigned char> copy = bytes;
        KtPeakValleyPoint* list = nullptr;
        EXPECT_EQ(-1, ObjDetectPeakAndValley_MemBlockToObjInfoList(static_cast<int>(copy.size()),
                                                                   reinterpret_cast<char*>(copy.data()), &list));
        EXPECT_EQ(nullptr, list);
        CKtDetectLaserPeakValleyResult* result = MakeResult();
        // The same bytes go through the result too, which turns the reader's -1 into its own code
        // for short data and shows no peaks.
        EXPECT_EQ(KT_E_RESULT_DATA_SHORT, result->SetResultData(copy.data(), static_cast<unsigned int>(copy.size())));
        int count = -1;
        result->Get3DPeakResult(count);
        EXPECT_EQ(0, count);
        result->Release();
    }
    CKtDetectLaserPeakValleyResult* result = MakeResult();
    // A null pointer or a zero length gets a different code from a payload that is too short.
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE, result->SetResultData(nullptr, 10));
    unsigned char byte = 0;
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE, result->SetResultData(&byte, 0));
    result->Release();
    KtPeakValleyPoint* list = nullptr;
    EXPECT_EQ(-1, ObjDetectPeakAndValley_MemBlockToObjInfoList(4, nullptr, &list));
    // Releasing through a null address is accepted and returns 0.
    EXPECT_EQ(0, ObjDetectPeakAndValley_DetectedObjInfoList_Release(nullptr));
}

TEST(PeakValley, ReaderChainsEachArray)
{
    CPayload payload;
    payload.Put(3);
    for (unsigned int i = 0; i < 3; ++i)
        PutRecord(payload, i, 0, 0, 0, 0, 0, 0, 0);
    payload.Put(0);
    KtPeakValleyPoint* list = nullptr;
    ASSERT_EQ(0, ObjDetectPeakAndValley_MemBlockToObjInfoList(static_cast<int>(payload.Size()),
                                                              reinterpret_cast<char*>(payload.Bytes().data()), &list));
    ASSERT_EQ(3, list->peakCount);
    // The records lie side by side in one array and are also linked by next, so they can be walked
    // by index or by pointer. The last link is null.
    EXPECT_EQ(&list->peaks[1], list->peaks[0].next);
    EXPECT_EQ(nullptr, list->peaks[2].next);
    EXPECT_EQ(0, list->valleyCount);
    EXPECT_EQ(nullptr, list->valleys);
    // The release takes the address of the pointer so that it can also set the caller's pointer to
    // null.
    EXPECT_EQ(0, ObjDetectPeakAndValley_DetectedObjInfoList_Release(&list));
    EXPECT_EQ(nullptr, list);
}
}
