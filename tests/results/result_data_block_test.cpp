// The payload window over a packet block, and the optional header before a result body.
#include <gtest/gtest.h>

#include "LaserPayload.h"
#include "results/KtResultDataHeader.h"

namespace
{
// A block over its own bytes that counts locks, to see that the window pairs them.
class CCountingBlock : public IKtMemBlock
{
public:
    explicit CCountingBlock(size_t size) : bytes(size) {}
    bool LockMemory(SKtLockMemory& lock) override
    {
        ++locks;
        lock.data = bytes.data();
        lock.size = static_cast<unsigned int>(bytes.size());
        return !failLock;
    }
    void UnLockMemory() override { ++unlocks; }

    std::vector<unsigned char> bytes;
    int locks = 0;
    int unlocks = 0;
    bool failLock = false;
};

TEST(ResultDataBlock, WindowLocksExactlyItsPartOfTheBlock)
{
    CCountingBlock* block = new CCountingBlock(100);
    IKtTavixResultDataMemBlock* window = nullptr;
    ASSERT_TRUE(KtCreateTavixDataMemBlock(block, 40, 60, &window));
    IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
    ASSERT_TRUE(window->LockMemory(lock));
    EXPECT_EQ(block->bytes.data() + 40, lock.data);
    EXPECT_EQ(60u, lock.size);
    window->UnLockMemory();
    EXPECT_EQ(1, block->locks);
    EXPECT_EQ(1, block->unlocks);

    IKtTavixResultDataMemBlock* whole = nullptr;
    ASSERT_TRUE(KtCreateTavixDataMemBlock(block, 0, 100, &whole));
    ASSERT_TRUE(whole->LockMemory(lock));
    EXPECT_EQ(block->bytes.data(), lock.data);
    EXPECT_EQ(100u, lock.size);
    whole->UnLockMemory();

    // The windows keep the block alive after its creator lets go.
    block->Release();
    ASSERT_TRUE(window->LockMemory(lock));
    window->UnLockMemory();
    window->Release();
    whole->Release();
}

TEST(ResultDataBlock, RefusesWhatItCannotHandOut)
{
    IKtTavixResultDataMemBlock* window = reinterpret_cast<IKtTavixResultDataMemBlock*>(0x1);
    EXPECT_FALSE(KtCreateTavixDataMemBlock(nullptr, 0, 10, &window));
    EXPECT_EQ(nullptr, window);

    CCountingBlock* block = new CCountingBlock(100);
    IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
    // A window running past the block is refused, and the block is left unlocked.
    ASSERT_TRUE(KtCreateTavixDataMemBlock(block, 90, 20, &window));
    EXPECT_FALSE(window->LockMemory(lock));
    EXPECT_EQ(block->locks, block->unlocks);
    window->Release();

    // A failing block lock is reported as such.
    block->failLock = true;
    ASSERT_TRUE(KtCreateTavixDataMemBlock(block, 0, 10, &window));
    EXPECT_FALSE(window->LockMemory(lock));
    window->Release();
    block->Release();
}

struct SHeaderCase
{
    std::vector<unsigned int> words;
    bool readable;
    unsigned int size;
    bool hasTime;
};

TEST(ResultDataHeader, TopByteAndLow24BitsDecideTheLength)
{
    const SHeaderCase cases[] = {
        {{0x01000000, 7, 9, 42}, true, 12, true},
        {{0xFF000000, 7, 9}, true, 12, true},
        {{0x01000005, 7, 9}, true, 4, false},
        {{0x00FFFFFF, 7, 9}, true, 0, false},
        {{0x00000003}, true, 0, false},
        {{0x01000000, 7}, false, 0, false}, // announces time words that are not there
        {{}, false, 0, false},
    };
    for (const SHeaderCase& c : cases)
    {
        CPayload payload;
        for (unsigned int word : c.words)
            payload.Put(word);
        CKtByteReader reader(payload.Bytes().data(), payload.Size());
        SKtResultDataHeader header;
        SCOPED_TRACE(c.words.empty() ? 0u : c.words[0]);
        ASSERT_EQ(c.readable, KtResultDataHeader::Read(reader, header));
        if (!c.readable)
        {
            EXPECT_EQ(0u, reader.Position());
            continue;
        }
        EXPECT_EQ(c.size, header.size);
        EXPECT_EQ(c.size, reader.Position());
        EXPECT_EQ(c.hasTime, header.hasTime);
        if (c.hasTime)
        {
            EXPECT_EQ(7u, header.rawTimeStamp);
            EXPECT_EQ(9u, header.rawFrameIndex);
        }
    }
    // Three bytes hold no first word.
    const unsigned char three[] = {1, 2, 3};
    CKtByteReader shortReader(three, sizeof(three));
    EXPECT_FALSE(KtResultDataHeader::Skip(shortReader));
}
}
