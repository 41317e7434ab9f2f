// The component model: reference counts, the release helpers and their container
// forms, a factory whose initialisation fails, and the text helpers.
#include <cstring>
#include <gtest/gtest.h>
#include <list>
#include <queue>
#include <string>
#include <vector>

#include "KtCommon.h"
#include "KtUnknown.h"

namespace
{
// A component that counts live instances and may fail its initialisation.
class CTestComponent : public IKtUnknown
{
public:
    // Raised by the constructor and lowered by the destructor, so each test can check that it ends
    // at 0.
    static int s_live;

    // Creates in two steps, because a constructor cannot return a failure. If _Init fails,
    // releasing the only reference destroys the object and clears the local pointer, so the caller
    // gets null and false.
    static bool CreateInstance(bool initSucceeds, CTestComponent** out)
    {
        CTestComponent* object = new CTestComponent();
        if (!object->_Init(initSucceeds))
            KtSafeRelease(&object);
        *out = object;
        return object != nullptr;
    }

    // Reads the counter inherited from IKtUnknown without changing it.
    unsigned int Count() const { return m_refCount.load(); }

private:
    CTestComponent() { ++s_live; }
    // Private, so that an instance can be neither deleted directly nor placed on the stack; it
    // ends through Release.
    ~CTestComponent() override
    {
        delete[] m_resource;
        --s_live;
    }
    bool _Init(bool succeeds)
    {
        m_resource = new char[64]; // acquired before failing, freed by the destructor
        return succeeds;
    }

    char* m_resource = nullptr;
};
int CTestComponent::s_live = 0;

// The caller receives the only reference and has to release it.
CTestComponent* Make()
{
    CTestComponent* object = nullptr;
    EXPECT_TRUE(CTestComponent::CreateInstance(true, &object));
    return object;
}
}

TEST(ComponentModel, CountStartsAtOneAndReleaseReturnsTheNewCount)
{
    CTestComponent* object = Make();
    EXPECT_EQ(1u, object->Count());
    object->AddRef();
    object->AddRef();
    // The count goes from 1 to 3 and back by 2, 1 and 0. The last Release destroys the object, so
    // Count must not be called after it.
    EXPECT_EQ(2u, object->Release());
    EXPECT_EQ(1, CTestComponent::s_live);
    EXPECT_EQ(1u, object->Release());
    EXPECT_EQ(0u, object->Release());
    EXPECT_EQ(0, CTestComponent::s_live);
}

TEST(ComponentModel, SafeReleaseToleratesNullAndClearsThePointer)
{
    KtSafeRelease(static_cast<CTestComponent**>(nullptr));
    CTestComponent* none = nullptr;
    KtSafeRelease(&none);
    CTestComponent* object = Make();
    // This reference belongs to the variable second, so both variables can be released on their
    // own.
    KtSafeAddRef(object);
    KtSafeAddRef(static_cast<CTestComponent*>(nullptr));
    CTestComponent* second = object;
    KtSafeRelease(&object);
    EXPECT_EQ(nullptr, object);
    KtSafeRelease(&object); // a second release of the same variable does nothing
    // Had the repeated call released again, the object would already be gone here.
    EXPECT_EQ(1, CTestComponent::s_live);
    KtSafeRelease(&second);
    EXPECT_EQ(0, CTestComponent::s_live);
}

TEST(ComponentModel, SafeDeleteArrayFreesOnceAndClears)
{
    int* values = new int[4];
    KtSafeDeleteArray(&values);
    EXPECT_EQ(nullptr, values);
    // The pointer is null by now, so the array is not freed twice.
    KtSafeDeleteArray(&values);
    KtSafeDeleteArray(static_cast<int**>(nullptr));
}

TEST(ComponentModel, ContainerFormsReleaseEachElementOnceAndEmptyTheContainer)
{
    std::queue<CTestComponent*> emptyQueue;
    std::vector<CTestComponent*> emptyVector;
    std::list<CTestComponent*> emptyList;
    // Empty containers must be accepted as well.
    KtSafeRelease(emptyQueue);
    KtSafeRelease(emptyVector);
    KtSafeRelease(emptyList);

    std::queue<CTestComponent*> queue;
    std::vector<CTestComponent*> vector;
    std::list<CTestComponent*> list;
    for (int i = 0; i < 3; ++i)
    {
        queue.push(Make());
        vector.push_back(Make());
        list.push_back(Make());
    }
    // One extra reference on a vector element shows that it was released exactly once.
    CTestComponent* kept = vector[1];
    // This element now has a count of 2. One release by the container leaves 1, whereas a second
    // would destroy it.
    kept->AddRef();
    // Three containers with three elements each.
    EXPECT_EQ(9, CTestComponent::s_live);
    KtSafeRelease(queue);
    KtSafeRelease(vector);
    KtSafeRelease(list);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(vector.empty());
    EXPECT_TRUE(list.empty());
    // Eight of the nine are gone; only the one with the additional reference is left.
    EXPECT_EQ(1, CTestComponent::s_live);
    EXPECT_EQ(1u, kept->Count());
    KtSafeRelease(&kept);
    EXPECT_EQ(0, CTestComponent::s_live);
}

TEST(ComponentModel, FailedInitStoresNullAndLeaksNothing)
{
    // An arbitrary value other than null shows that the factory overwrites the pointer on failure.
    // It is only compared, never followed.
    CTestComponent* object = reinterpret_cast<CTestComponent*>(static_cast<uintptr_t>(16));
    EXPECT_FALSE(CTestComponent::CreateInstance(false, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(0, CTestComponent::s_live); // the leak checker sees the freed resource
}

TEST(CommandRecord, EqualOnlyWhenAllFourFieldsMatch)
{
    SKtCommand a;
    // A newly made record has all fields at zero.
    EXPECT_EQ(0u, a.group + a.item + a.action + a.uniqueId);
    a.group = 6;
    a.item = 17;
    a.action = 1;
    a.uniqueId = 99;
    SKtCommand b;
    b = a;
    EXPECT_TRUE(b == a);
    // The other three fields still match, so uniqueId alone must make the records unequal.
    b.uniqueId = 100;
    EXPECT_FALSE(b == a);
}

TEST(TextHelpers, StrcpyCutsAndFillsTheField)
{
    // The 4 bytes behind the field are guards that show a write past its end.
    char field[16 + 4];
    memset(field, 'Z', sizeof(field));
    _ktstrcpy(field, 16, "abcdefghijklmnopqrst"); // 20 characters
    // 15 characters and the terminator fill the 16 bytes.
    EXPECT_STREQ("abcdefghijklmno", field);
    EXPECT_EQ('Z', field[16]) << "wrote past the field";

    memset(field, 'Z', sizeof(field));
    _ktstrcpy(field, 16, "ab");
    EXPECT_STREQ("ab", field);
    // The rest of the field is filled with zeros, so nothing of its old content stays.
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ('\0', field[i]) << i;
    EXPECT_EQ('Z', field[16]);

    memset(field, 'Z', sizeof(field));
    // A null source, a zero size and a null destination are each refused; the field must not even
    // be emptied.
    _ktstrcpy(field, 16, nullptr);
    _ktstrcpy(field, 0, "abc");
    _ktstrcpy(nullptr, 16, "abc");
    for (char c : field)
        EXPECT_EQ('Z', c) << "a refused copy touched the destination";
}

TEST(TextHelpers, SprintfTruncatesAndTerminates)
{
    char buffer[8 + 2];
    memset(buffer, 'Z', sizeof(buffer));
    int written = _ktsprintf(buffer, 8, "%s-%d", "value", 12345);
    // The result is the length of the full text, as with snprintf: "value-12345" has 11
    // characters, of which 7 and the terminator fit.
    EXPECT_EQ(11, written);
    EXPECT_STREQ("value-1", buffer);
    EXPECT_EQ('Z', buffer[8]);

    char one[1] = {'Z'};
    // With room for one byte only the terminator is written.
    _ktsprintf(one, 1, "%d", 7);
    EXPECT_EQ('\0', one[0]);
    EXPECT_EQ(0, _ktsprintf(nullptr, 8, "x"));
}
