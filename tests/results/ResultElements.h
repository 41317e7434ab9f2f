// Pooled result elements for the tests: one element of a class from a pool of its own that
// is released at once, so the element lives on detached and is deleted on its last Release.
#ifndef KT_TESTS_RESULT_ELEMENTS_H
#define KT_TESTS_RESULT_ELEMENTS_H

#include <gtest/gtest.h>

#include "LaserPayload.h"
#include "results/KtPool.h"

template <typename TClass, typename TInterface>
TClass* MakeElement()
{
    IKtPool<TInterface>* pool = nullptr;
    CKtElementAlloc<TClass>* alloc = new CKtElementAlloc<TClass>();
    EXPECT_TRUE(CKtPool<TInterface>::CreateInstance(alloc, 4, &pool));
    alloc->Release();
    TInterface* element = nullptr;
    EXPECT_TRUE(pool->QueryPoolElement(0, nullptr, &element));
    pool->Release();
    return static_cast<TClass*>(element);
}

// The name GetDesc writes; "(untouched)" when it writes nothing.
inline std::string DescOf(IKtDetectResult* result)
{
    char text[256] = "(untouched)";
    result->GetDesc(text);
    return text;
}

// The framework pools and one element of TClass, released after each test.
template <typename TClass, typename TInterface>
class CElementFixture : public CResultFixture
{
protected:
    void SetUp() override
    {
        CResultFixture::SetUp();
        m_result = MakeElement<TClass, TInterface>();
    }
    void TearDown() override
    {
        KtSafeRelease(&m_result);
        CResultFixture::TearDown();
    }

    TClass* m_result = nullptr;
};

#endif
