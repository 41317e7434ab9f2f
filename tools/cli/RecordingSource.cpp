/*
 * Turns the usable frames of a recording into result objects, one per call of Next. Open has to
 * succeed first, because it fills the reader and creates the factory and memory pool that _Decode
 * works with. Next pulls a frame, _Decode checks it and copies it into a pool block, and _Unwrap
 * extends its raw counters into 64-bit totals. Those totals carry over from frame to frame, so
 * frames must be decoded in recorded order.
 */
#include "tools/cli/RecordingSource.h"

#include <cstring>

#include "framework/KtByteReader.h"

namespace
{
constexpr uint32_t kHeaderWordFlag = 0x00FFFFFFu;
constexpr unsigned int kFirstTimeHeaderProtocol = 3;
constexpr unsigned int kFrameHeadBytes = 20;
constexpr unsigned int kFrameTailBytes = 4;

// Range and tick length of the raw time stamp of clock variants 0, 1 and 2 (others as 0),
// and the range of the raw frame index.
const uint32_t c_maxTimeStamp[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFu};
const double c_secondsPerTick[] = {1.0, 2e-8, 1e-6};
constexpr uint32_t kFrameIndexRange = 0x1000u;
} // namespace

CRecordingSource::~CRecordingSource()
{
    KtSafeRelease(&m_factory);
    KtSafeRelease(&m_memPool);
    KtSafeRelease(&m_surfacePool);
}

bool CRecordingSource::Open(const std::string& path, IKtSurfacePool* surfacePool, std::string& error)
{
    if (!m_reader.Open(path, error))
        return false;
    if (!KtCreateDetectFactory(&m_factory) || !KtCreateMemBlockPool(&m_memPool))
    {
        error = "cannot create the detect factory or the memory pool";
        return false;
    }
    m_surfacePool = surfacePool;
    KtSafeAddRef(m_surfacePool);
    return true;
}

bool CRecordingSource::Next(IKtDetectResult** out, uint64_t& hostTime)
{
    *out = nullptr;
    // Runs on past frames that _Decode turns down, so one call may consume several records.
    // hostTime is written only together with a result.
    while (m_reader.Next(m_frame) == CRecordReader::eNextRecord)
    {
        if (_Decode(m_frame.bytes, out))
        {
            hostTime = m_frame.hostTimeNs;
            return true;
        }
        ++m_skipped;
    }
    return false;
}

void CRecordingSource::_Unwrap(uint32_t rawTimeStamp, uint32_t rawFrameIndex, unsigned long long& timeStamp,
                               unsigned long long& frameIndex)
{
    const unsigned int variant = GetHeader().description.hardwareFlags & 0xF;
    const unsigned int row = variant < 3 ? variant : 0;
    // The first frame sets the totals to its raw values; later frames add only their distance from
    // the frame before.
    if (!m_started)
    {
        m_started = true;
        m_ticks = rawTimeStamp;
        m_frames = rawFrameIndex;
    }
    else
    {
        // Forward steps, across a wrap of the counter when the raw value went down.
        const uint32_t last = m_lastRawTimeStamp;
        m_ticks += rawTimeStamp >= last ? rawTimeStamp - last : rawTimeStamp + (c_maxTimeStamp[row] - last);
        const uint32_t previous = m_lastRawFrameIndex;
        // With a range of 4096, a step from 4094 to 1 adds 1 + (4096 - 4094) = 3.
        m_frames += rawFrameIndex >= previous ? rawFrameIndex - previous : rawFrameIndex + (kFrameIndexRange - previous);
    }
    m_lastRawTimeStamp = rawTimeStamp;
    m_lastRawFrameIndex = rawFrameIndex;
    // Ticks become microseconds, rounded to the nearest: 80 ticks of variant 1 are 80 * 2e-8 * 1e6
    // = 1.6, and adding 0.5 before the cast cuts off the fraction gives 2.
    timeStamp = static_cast<uint64_t>(static_cast<double>(m_ticks) * c_secondsPerTick[row] * 1e6 + 0.5);
    frameIndex = m_frames;
}

bool CRecordingSource::_Decode(const std::vector<unsigned char>& frame, IKtDetectResult** out)
{
    CKtByteReader reader(frame.data(), frame.size());
    uint32_t uniqueId = 0;
    // The tests below on its top byte, second byte and low 16 bits leave 0x05040006 as the one
    // accepted value.
    uint32_t word = 0;
    uint32_t payloadLength = 0;
    // The sum is formed in 64 bits so that a huge length cannot wrap round and pass. A 100-byte
    // frame admits a payload of at most 76 bytes.
    if (!reader.PeekAt(4, uniqueId) || !reader.PeekAt(8, word) || !reader.PeekAt(16, payloadLength) ||
        static_cast<uint64_t>(payloadLength) + kFrameHeadBytes + kFrameTailBytes > frame.size())
        return false;
    // Only result packets (5, 6, 4) are decoded.
    if ((word >> 24) != 5 || (word & 0xFFFF) != 6 || ((word >> 16) & 0xFF) != 4)
        return false;
    uint32_t rawTimeStamp = uniqueId;
    uint32_t rawFrameIndex = 0;
    if (GetHeader().description.protocolVersion >= kFirstTimeHeaderProtocol)
    {
        uint32_t headerWord = 0;
        rawTimeStamp = 0;
        // Accepts a non-zero top byte over 24 zero bits: 0x01000000 passes, 0x01000001 does not.
        // Without such a word both raw values stay 0.
        if (reader.PeekAt(kFrameHeadBytes, headerWord) && headerWord > kHeaderWordFlag &&
            (headerWord & kHeaderWordFlag) == 0)
        {
            reader.PeekAt(kFrameHeadBytes + 4, rawTimeStamp);
            reader.PeekAt(kFrameHeadBytes + 8, rawFrameIndex);
        }
    }
    IKtDetectFactory::SKtCreateDetectResultParam param;
    memset(&param, 0, sizeof param);
    memcpy(param.qMatrix, GetHeader().qMatrix, sizeof param.qMatrix);
    param.leftROI = GetHeader().leftROI;
    param.rightROI = GetHeader().rightROI;
    param.fixDisparity = GetHeader().fixDisparity;
    // Runs before the block is fetched, so a result packet that fails further down has still
    // advanced the totals.
    _Unwrap(rawTimeStamp, rawFrameIndex, param.timeStamp, param.frameIndex);

    IKtMemBlock* block = nullptr;
    if (!m_memPool->GetMemBlock(static_cast<unsigned int>(frame.size()), &block))
        return false;
    IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
    bool made = false;
    if (block->LockMemory(memory))
    {
        memcpy(memory.data, frame.data(), frame.size());
        block->UnLockMemory();
        IKtTavixResultDataMemBlock* data = nullptr;
        if (KtCreateTavixDataMemBlock(block, kFrameHeadBytes, payloadLength, &data))
            made = m_factory->CreateDetectResult(GetHeader().detectType, data, m_surfacePool, param, out) && *out;
        KtSafeRelease(&data);
    }
    KtSafeRelease(&block);
    return made;
}
