// A recording decoded without a sensor: each recorded result packet becomes a result
// object through the library's detect factory, with the recording's geometry and the
// time stamps unwrapped as a device unwraps a stream's.
#ifndef CLI_RECORDING_SOURCE_H
#define CLI_RECORDING_SOURCE_H

#include <cstdint>
#include <string>

#include "KtTavix.h"
#include "tools/host/record/RecordReader.h"

// Thread safety: one thread at a time.
class CRecordingSource
{
public:
    CRecordingSource() = default;
    ~CRecordingSource();
    CRecordingSource(const CRecordingSource&) = delete;
    CRecordingSource& operator=(const CRecordingSource&) = delete;

    // Opens the recording; surfacePool (a reference is added) receives the images. False
    // with error set when it cannot be read.
    bool Open(const std::string& path, IKtSurfacePool* surfacePool, std::string& error);
    const SRecordHeader& GetHeader() const { return m_reader.GetHeader(); }

    // The next result (one reference owned by the caller) and its recorded host time; false
    // at the end of the recording. Packets that make no result are skipped and counted.
    bool Next(IKtDetectResult** out, uint64_t& hostTime);
    // Why reading ended early (a damaged or cut file); empty after a clean end.
    const std::string& GetProblem() const { return m_reader.GetProblem(); }
    uint64_t GetSkipped() const { return m_skipped; }

private:
    bool _Decode(const std::vector<unsigned char>& frame, IKtDetectResult** out);
    void _Unwrap(uint32_t rawTimeStamp, uint32_t rawFrameIndex, unsigned long long& timeStamp,
                 unsigned long long& frameIndex);

    CRecordReader m_reader;
    SRecordFrame m_frame;
    IKtDetectFactory* m_factory = nullptr;       // one reference held
    IKtRandomMemBlockPool* m_memPool = nullptr;  // one reference held
    IKtSurfacePool* m_surfacePool = nullptr;     // one reference held
    bool m_started = false;
    uint32_t m_lastRawTimeStamp = 0;
    uint32_t m_lastRawFrameIndex = 0;
    uint64_t m_ticks = 0;
    uint64_t m_frames = 0;
    uint64_t m_skipped = 0;
};

#endif
