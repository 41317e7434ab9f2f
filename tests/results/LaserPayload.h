// Crafted result payloads and the framework objects they travel in, built in the test.
#ifndef KT_TESTS_LASER_PAYLOAD_H
#define KT_TESTS_LASER_PAYLOAD_H

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "KtDetectResult.h"
#include "KtMemory.h"

// A little-endian byte sequence that grows as fields are appended.
class CPayload
{
public:
    template <typename T>
    CPayload& Put(const T& value)
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    CPayload& PutBytes(const std::vector<unsigned char>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // One 32-byte wire point: index, 4 unread bytes, x, y, z.
    CPayload& PutPoint(unsigned int index, double x, double y, double z)
    {
        return Put(index).Put(0xDEADBEEFu).Put(x).Put(y).Put(z);
    }
    // A length-prefixed image.
    CPayload& PutImage(const std::vector<unsigned char>& image)
    {
        Put(static_cast<unsigned int>(image.size()));
        return PutBytes(image);
    }
    std::vector<unsigned char>& Bytes() { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

struct SWirePoint
{
    double x, y, z;
};

// A laser line body: optional header words, the count and the points.
inline CPayload LaserBody(const std::vector<SWirePoint>& points, const std::vector<unsigned int>& header = {})
{
    CPayload payload;
    for (unsigned int word : header)
        payload.Put(word);
    payload.Put(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        payload.PutPoint(static_cast<unsigned int>(100 + i), points[i].x, points[i].y, points[i].z);
    return payload;
}

// The creation record of a frame.
inline IKtDetectFactory::SKtCreateDetectResultParam FrameParam(const SKtNLROIRect& left, const SKtNLROIRect& right,
                                                              const double* q, unsigned long long timeStamp,
                                                              unsigned long long frameIndex, unsigned int fixDisparity)
{
    IKtDetectFactory::SKtCreateDetectResultParam param = {};
    param.leftROI = left;
    param.rightROI = right;
    memcpy(param.qMatrix, q, sizeof(param.qMatrix));
    param.timeStamp = timeStamp;
    param.frameIndex = frameIndex;
    param.fixDisparity = fixDisparity;
    return param;
}

// The framework pools every test uses; the payload's block comes from the memory pool.
class CResultFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KtCreateMemBlockPool(&m_memPool));
        ASSERT_TRUE(KtCreateSurfacePool(&m_surfacePool));
    }
    void TearDown() override
    {
        KtSafeRelease(&m_surfacePool);
        KtSafeRelease(&m_memPool);
    }

    // A framework block holding exactly the payload, and the block itself for later edits.
    IKtTavixResultDataMemBlock* Wrap(const std::vector<unsigned char>& bytes, IKtMemBlock** blockOut = nullptr)
    {
        IKtMemBlock* block = nullptr;
        EXPECT_TRUE(m_memPool->GetMemBlock(static_cast<unsigned int>(bytes.size()), &block));
        if (!block)
            return nullptr;
        IKtMemBlock::SKtLockMemory lock;
        EXPECT_TRUE(block->LockMemory(lock));
        if (!bytes.empty())
            memcpy(lock.data, bytes.data(), bytes.size());
        block->UnLockMemory();
        IKtTavixResultDataMemBlock* data = nullptr;
        EXPECT_TRUE(KtCreateTavixDataMemBlock(block, 0, static_cast<unsigned int>(bytes.size()), &data));
        if (blockOut)
        {
            *blockOut = block;
            block->AddRef();
        }
        block->Release();
        return data;
    }

    // Overwrites one double of the payload in place, to see whether a decode runs again.
    static void PokeDouble(IKtMemBlock* block, size_t offset, double value)
    {
        IKtMemBlock::SKtLockMemory lock;
        ASSERT_TRUE(block->LockMemory(lock));
        memcpy(lock.data + offset, &value, sizeof(value));
        block->UnLockMemory();
    }

    // A real JPEG of a width x height grey gradient.
    std::vector<unsigned char> Jpeg(unsigned int width, unsigned int height)
    {
        IKtSurface* surface = nullptr;
        EXPECT_TRUE(m_surfacePool->GetSurface(width, height, eSurfaceGray8, &surface));
        std::vector<unsigned char> encoded;
        if (!surface)
            return encoded;
        for (unsigned int row = 0; row < height; ++row)
            for (unsigned int column = 0; column < width; ++column)
                surface->GetData()[row * surface->GetStride() + column] = static_cast<unsigned char>(row + column);
        unsigned char* bytes = nullptr;
        unsigned long length = 0;
        EXPECT_TRUE(KtImageUtils::EncodeJpeg(surface, 90, &bytes, &length));
        if (bytes)
            encoded.assign(bytes, bytes + length);
        KtImageUtils::FreeEncoded(bytes);
        surface->Release();
        return encoded;
    }

    IKtRandomMemBlockPool* m_memPool = nullptr;
    IKtSurfacePool* m_surfacePool = nullptr;
};

// The matrix of the worked projection example: identity except Q[11] = 1000, Q[14] = 1,
// Q[15] = 0, so that (10, 20, 100) projects to left (100, 200) and right (90, 200).
inline void ExampleQ(double q[16])
{
    for (int i = 0; i < 16; ++i)
        q[i] = (i % 5 == 0) ? 1.0 : 0.0;
    q[11] = 1000;
    q[14] = 1;
    q[15] = 0;
}

#endif
