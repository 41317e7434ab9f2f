// The host time part of results: found for pooled elements of any class, in any order of
// classes and threads, and absent for a result made outside the pools.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ResultElements.h"
#include "results/KtDetectCircleResult.h"
#include "results/KtDetectLaserResult.h"
#include "results/KtResultHostTime.h"

namespace
{
// A result without a host time, as a host or another library could make one.
class CForeignResult : public IKtDetectResult
{
public:
    unsigned int GetType() override { return eDetectLaser; }
    bool GetSurface(IKtSurface**, IKtSurface**) override { return false; }
    unsigned long long GetTimeStamp() override { return 0; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* text) override { text[0] = '\0'; }
    void ClearResource() override {}
};

TEST(ResultHostTime, EachResultFindsItsOwnPartWhateverClassCameBefore)
{
    IKtDetectResult* laser = MakeElement<CKtDetectLaserResult, IKtDetectLaserResult>();
    IKtDetectResult* otherLaser = MakeElement<CKtDetectLaserResult, IKtDetectLaserResult>();
    IKtDetectResult* circle = MakeElement<CKtDetectCircleResult, IKtDetectCircleResult>();
    CForeignResult* foreign = new CForeignResult();
    // Classes alternate and repeat, so that both the first look at a class and the later
    // ones are taken, from a second thread too.
    const std::vector<IKtDetectResult*> order = {laser, laser, circle, otherLaser, foreign, laser, foreign, circle};
    for (int pass = 0; pass < 2; ++pass)
    {
        auto check = [&](unsigned long long base) {
            for (size_t i = 0; i < order.size(); ++i)
            {
                CKtResultHostTime* part = KtResultHostTimeOf(order[i]);
                if (order[i] == foreign)
                {
                    EXPECT_EQ(nullptr, part) << i;
                    continue;
                }
                ASSERT_EQ(dynamic_cast<CKtResultHostTime*>(order[i]), part) << i;
                part->SetHostTime(base + i);
                EXPECT_EQ(base + i, KtResultHostTimeOf(order[i])->GetHostTime());
            }
        };
        if (pass == 0)
            check(100);
        else
            std::thread(check, 200).join();
    }
    EXPECT_EQ(nullptr, KtResultHostTimeOf(nullptr));
    laser->Release();
    otherLaser->Release();
    circle->Release();
    foreign->Release();
}
} // namespace
