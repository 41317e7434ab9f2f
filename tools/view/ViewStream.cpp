/*
 * Moves detection results from the device to the web page's readers. A stream thread loops while a
 * stream is wanted, takes one result at a time and copies it into counters, two row rings, a range
 * image, a queue of recent frames and, at a limited rate, a display sample. Readers on other
 * threads copy from that state under the data lock, while starting, stopping and changing settings
 * are serialised by the control lock. Where both locks are needed, the control lock is taken
 * first. Device notifications touch only atomics, so they wait for neither lock.
 */
#include "tools/view/ViewStream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/host/PointWriter.h"
#include "tools/host/ResultPump.h"
#include "tools/host/ResultText.h"

namespace
{
// A stream without frames for this long shows as waiting.
constexpr double kQuietSeconds = 1.0;
// Results taken from the queue at most when a stream starts, to drop what an earlier
// stream left behind.
constexpr int kMaxStaleResults = 100000;

void ReleaseImage(SViewProfile& profile)
{
    KtSafeRelease(&profile.leftImage);
}
} // namespace

// The cloud ring's size is clamped to 1..kMaxCloudProfiles: 0 becomes 1, because the row count is
// later taken modulo this size, and 5000 becomes 1000. The thread starts last, since _Run uses the
// members and the device at once.
CViewStream::CViewStream(IKtTavixDevice* device, IKtSurfacePool* pool, const SViewStreamConfig& config)
    : m_device(device), m_pool(pool), m_config(config), m_start(std::chrono::steady_clock::now()),
      m_rangeRows(kRangeRowsKept * kRangeRowFloats, 0.0f),
      m_cloudRowsKept(std::max(1u, std::min(config.cloudProfiles, kMaxCloudProfiles))),
      m_cloudRows(m_cloudRowsKept * kCloudRowFloats, 0.0f)
{
    KtEnableStreamRecovery(m_device, true);
    m_device->SetNotify(this);
    m_thread = std::thread(&CViewStream::_Run, this);
}

// The order matters: the thread is joined first, so nothing is still taking results when the
// stream stops, and m_staging, which that thread fills without a lock, can be released here. The
// notify pointer is cleared before the members go, as the device would otherwise call into a
// destroyed object.
CViewStream::~CViewStream()
{
    m_quit = true;
    m_wake.notify_all();
    m_thread.join();
    if (m_wantStream)
        Stop();
    m_device->SetNotify(nullptr);
    ReleaseImage(m_fresh);
    ReleaseImage(m_served);
    ReleaseImage(m_staging);
}

// A second Start on a running stream returns KT_OK without touching the counters or the kept
// frames.
int CViewStream::Start()
{
    std::lock_guard<std::mutex> control(m_controlLock);
    if (m_wantStream)
        return KT_OK;
    return _StartLocked();
}

// Called with m_wantStream false, so the thread begins no new take while the queue is drained. The
// figures are cleared only once the detect type was accepted; when that fails, the old data stays.
// m_wantStream is set after StartDetect succeeds, so any failure leaves the stream stopped with
// m_lastError set.
int CViewStream::_StartLocked()
{
    int result = m_device->SwitchDetectType(eDetectLaser, nullptr, 0);
    if (result == KT_OK)
    {
        IKtDetectResult* stale = nullptr;
        // A wait of 0 ends the loop as soon as the queue is empty; the upper bound ends it even if
        // results keep arriving.
        for (int i = 0; i < kMaxStaleResults && m_device->GetAutoDetectResult(&stale, 0) == KT_OK; ++i)
            KtSafeRelease(&stale);
        {
            std::lock_guard<std::mutex> guard(m_dataLock);
            m_stats = CStreamStats();
            m_rangeImage = CRangeImage();
            m_kept.clear();
            m_rate = 0.0;
            m_rateWindowStart = _Elapsed();
            m_rateWindowFrames = 0;
            // Counting the quiet time from now gives a new stream a full kQuietSeconds before it
            // shows as waiting. m_rowCount and m_samples are not reset, so row and sample numbers
            // keep rising across restarts and a reader's last number stays valid.
            m_lastFrameSeconds = _Elapsed();
            m_lastError.clear();
        }
        m_recovering = false;
        result = m_device->StartDetect(0);
    }
    if (result != KT_OK)
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_lastError = "starting the stream failed: " + ResultText(result);
        return result;
    }
    m_wantStream = true;
    m_wake.notify_all();
    return KT_OK;
}

// m_wantStream is cleared before the device is asked, so the thread goes idle after the take it is
// in, whatever StopDetect returns.
int CViewStream::Stop()
{
    std::lock_guard<std::mutex> control(m_controlLock);
    m_wantStream = false;
    const int result = m_device->StopDetect();
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_lastError = result == KT_OK ? std::string() : "stopping the stream failed: " + ResultText(result);
    return result;
}

// change runs with the control lock held, so it must not call Start, Stop or RunStopped: the mutex
// is not recursive and the call would deadlock. If the device will not stop, change is not run and
// paused stays false.
int CViewStream::RunStopped(const std::function<int()>& change, bool& paused)
{
    std::lock_guard<std::mutex> control(m_controlLock);
    paused = false;
    if (!m_wantStream)
        return change();
    const int stopped = m_device->StopDetect();
    if (stopped != KT_OK)
        return stopped;
    paused = true;
    m_wantStream = false;
    const int result = change();
    // The restart happens whatever change returned. Its code is not passed on because _StartLocked
    // records a failure in m_lastError; paused stays true even then.
    _StartLocked();
    return result;
}

void CViewStream::OnNotify(IKtDevice* device, EKtDeviceWorkStatus status)
{
    (void)device;
    switch (status)
    {
    case eDeviceBroken:
    case eDeviceRecoveryConnecting:
        m_recovering = true;
        break;
    // This step neither ends the recovery nor counts as a sensor report; the state stays
    // reconnecting until eDeviceRecoveryRestored or the next result.
    case eDeviceRecoveryReinitialised:
        break;
    case eDeviceRecoveryRestored:
        m_recovering = false;
        break;
    default:
        ++m_sensorReports;
        break;
    }
}

double CViewStream::_Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CViewStream::_Run()
{
    while (!m_quit)
    {
        if (!m_wantStream)
        {
            std::unique_lock<std::mutex> lock(m_wakeLock);
            // The wait has no predicate, so a notification sent just before it is missed; the time
            // limit bounds that delay to one slice, after which the loop reads the flags again.
            m_wake.wait_for(lock, std::chrono::milliseconds(kResultWaitSliceMs));
            continue;
        }
        _TakeOne();
    }
}

bool CViewStream::_TakeOne()
{
    IKtDetectResult* frame = nullptr;
    int result = KT_OK;
    // The thread's own loop sees m_quit between the slices.
    if (CResultPump(m_device).Next(&frame, &result) != EPumpEvent::eResult)
    {
        if (result == KT_E_RECOVERING)
            m_recovering = true;
        return false;
    }
    m_recovering = false;
    int count = 0;
    const SKtNL3DPosition* points = nullptr;
    IKtDetectLaserResult* laser = nullptr;
    // A result of another type is still passed on, with a null laser and no points: it counts as a
    // frame and makes an empty row, but never a display sample.
    if (frame->GetType() == eDetectLaser)
    {
        laser = static_cast<IKtDetectLaserResult*>(frame);
        points = laser->Get3DResult(eData3DPosition, count);
    }
    if (!points)
        count = 0;
    // _Keep copies all it needs, so the frame can be released as soon as it returns.
    _Keep(laser, points, count, _Elapsed());
    KtSafeRelease(&frame);
    return true;
}

void CViewStream::_Keep(IKtDetectLaserResult* laser, const SKtNL3DPosition* points, int count, double elapsed)
{
    bool sample = false;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        // The negative start value makes the first frame a sample. At 30 per second the gap is
        // about 33 ms, so with frames every 10 ms, one sampled at 0 is followed by the one at 40,
        // not 30.
        sample = m_lastSampleSeconds < 0.0 || elapsed - m_lastSampleSeconds >= 1.0 / m_config.displayRate;
    }
    // The display sample is built outside the lock: the page's requests never wait for it.
    if (sample && laser)
    {
        m_staging.frameIndex = laser->GetFrameIndex();
        m_staging.timeStamp = laser->GetTimeStamp();
        m_staging.points.resize(static_cast<size_t>(count) * 3);
        for (int i = 0; i < count; ++i)
        {
            m_staging.points[i * 3] = static_cast<float>(points[i].point.x);
            m_staging.points[i * 3 + 1] = static_cast<float>(points[i].point.y);
            m_staging.points[i * 3 + 2] = static_cast<float>(points[i].point.z);
        }
        int count2D = 0;
        const SKtNL2DPosition* positions = laser->Get2DResult(eData3DPosition, count2D);
        m_staging.left.clear();
        // Positions are used only when their count matches the 3D points, so that entry i of left
        // belongs to point i; otherwise left stays empty.
        if (positions && count2D == count)
            for (int i = 0; i < count; ++i)
            {
                m_staging.left.push_back(static_cast<float>(positions[i].left.x));
                m_staging.left.push_back(static_cast<float>(positions[i].left.y));
            }
        // After the swap at the end of _Keep, m_staging holds an older sample with its image
        // reference, which must be given up before GetSurface overwrites the pointer.
        ReleaseImage(m_staging);
        IKtSurface* right = nullptr;
        if (!laser->GetSurface(&m_staging.leftImage, &right))
            m_staging.leftImage = nullptr;
        KtSafeRelease(&right);
    }

    std::lock_guard<std::mutex> guard(m_dataLock);
    const uint64_t timeStamp = laser ? laser->GetTimeStamp() : 0;
    const uint64_t frameIndex = laser ? laser->GetFrameIndex() : 0;
    m_stats.AddFrame(timeStamp, frameIndex, count, elapsed);
    m_lastFrameSeconds = elapsed;
    m_lastPoints = count;
    ++m_rateWindowFrames;
    if (elapsed - m_rateWindowStart >= 1.0)
    {
        // Dividing by the real window length keeps the rate right when the window runs over: 51
        // frames in 1.02 s give 50.
        m_rate = m_rateWindowFrames / (elapsed - m_rateWindowStart);
        m_rateWindowStart = elapsed;
        m_rateWindowFrames = 0;
    }

    if (m_rangeImage.GetRows() >= m_config.rangeImageRows)
        m_rangeImage = CRangeImage();
    m_rangeImage.AddProfile(points, count);
    // The live range row: each column holds the nearest point of its share of the line (at
    // least one point, so that a short line still fills the row).
    float* row = &m_rangeRows[(m_rowCount % kRangeRowsKept) * kRangeRowFloats];
    std::fill(row, row + kRangeRowFloats, std::numeric_limits<float>::quiet_NaN());
    const size_t pointCount = static_cast<size_t>(count);
    if (pointCount > 0)
    {
        row[0] = static_cast<float>(points[0].point.x);
        row[1] = static_cast<float>(points[pointCount - 1].point.x);
    }
    float* cells = row + 2;
    for (size_t column = 0; pointCount > 0 && column < kRangeColumns; ++column)
    {
        // With 1000 points, column 1 covers points 3 to 6. With 100 points, columns 0 to 2 all
        // take point 0, as end is raised to first + 1.
        const size_t first = column * pointCount / kRangeColumns;
        const size_t end = std::max(first + 1, (column + 1) * pointCount / kRangeColumns);
        for (size_t i = first; i < end; ++i)
        {
            const float z = static_cast<float>(points[i].point.z);
            // The negated comparison is also true while the cell is NaN, so the first finite z
            // gets in and later ones replace it only when smaller. A column without a finite z
            // stays NaN.
            if (std::isfinite(z) && !(cells[column] <= z))
                cells[column] = z;
        }
    }
    // The cloud row: the line sampled evenly, at most kCloudPoints of it.
    float* cloud = &m_cloudRows[(m_rowCount % m_cloudRowsKept) * kCloudRowFloats];
    std::fill(cloud, cloud + kCloudRowFloats, std::numeric_limits<float>::quiet_NaN());
    const size_t taken = std::min<size_t>(pointCount, kCloudPoints);
    for (size_t k = 0; k < taken; ++k)
    {
        // Takes the middle of each of taken equal shares: 1000 points give indices 1 to 998, while
        // a line of 256 points or fewer gives every point once. With no points the loop does not
        // run, so taken is never a zero divisor.
        const SKtNL3DPoint& point = points[(2 * k + 1) * pointCount / (2 * taken)].point;
        cloud[2 * k] = static_cast<float>(point.x);
        cloud[2 * k + 1] = static_cast<float>(point.z);
    }
    ++m_rowCount;

    if (m_config.keptFrames > 0)
    {
        if (m_kept.size() >= m_config.keptFrames)
        {
            // Once the queue is full, the oldest frame moves to the back and is overwritten there,
            // so its point storage is reused rather than allocated for each frame.
            m_kept.push_back(std::move(m_kept.front()));
            m_kept.pop_front();
        }
        else
            m_kept.emplace_back();
        m_kept.back().frameIndex = frameIndex;
        m_kept.back().points.assign(points, points + count);
    }

    if (sample && laser)
    {
        m_lastSampleSeconds = elapsed;
        // Swapping hands over the sample without copying its vectors under the lock; m_staging
        // gets the previous m_fresh back to refill.
        m_staging.sequence = ++m_samples;
        std::swap(m_staging, m_fresh);
    }
}

void CViewStream::TakeProfile(SViewProfile& out)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    // The sequence check stops an older sample from coming back: with fresh 5 and served 3 the
    // swap leaves served 5 and fresh 3, and the next call serves 5 again until a newer one
    // arrives.
    if (m_fresh.sequence > m_served.sequence)
        std::swap(m_fresh, m_served);
    Release(out);
    out.sequence = m_served.sequence;
    out.frameIndex = m_served.frameIndex;
    out.timeStamp = m_served.timeStamp;
    out.points = m_served.points;
    out.left = m_served.left;
    out.leftImage = m_served.leftImage;
    KtSafeAddRef(out.leftImage);
}

void CViewStream::Release(SViewProfile& profile)
{
    ReleaseImage(profile);
}

IKtSurface* CViewStream::GetImage(uint64_t sequence)
{
    // Only the served sample is looked up, so a number stops working once TakeProfile has moved on
    // to a newer one.
    std::lock_guard<std::mutex> guard(m_dataLock);
    if (sequence == 0 || m_served.sequence != sequence || !m_served.leftImage)
        return nullptr;
    KtSafeAddRef(m_served.leftImage);
    return m_served.leftImage;
}

uint64_t CViewStream::CopyRangeRows(uint64_t after, std::vector<float>& out, uint32_t& count) const
{
    return _CopyRows(m_rangeRows, kRangeRowFloats, kRangeRowsKept, after, out, count);
}

uint64_t CViewStream::CopyCloudRows(uint64_t after, std::vector<float>& out, uint32_t& count) const
{
    return _CopyRows(m_cloudRows, kCloudRowFloats, m_cloudRowsKept, after, out, count);
}

uint64_t CViewStream::_CopyRows(const std::vector<float>& ring, size_t rowFloats, size_t rowsKept, uint64_t after,
                                std::vector<float>& out, uint32_t& count) const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    // Row n lies in slot (n - 1) % rowsKept. With 600 rows made and 512 kept, the oldest is row
    // 89, so after = 0 gives rows 89 to 600, and after = 600 gives none.
    const uint64_t oldestKept = m_rowCount > rowsKept ? m_rowCount - rowsKept + 1 : 1;
    const uint64_t first = std::max(after + 1, oldestKept);
    count = first <= m_rowCount ? static_cast<uint32_t>(m_rowCount - first + 1) : 0;
    for (uint64_t row = first; row < first + count; ++row)
    {
        const float* cells = &ring[((row - 1) % rowsKept) * rowFloats];
        out.insert(out.end(), cells, cells + rowFloats);
    }
    return count ? first : 0;
}

bool CViewStream::SavePoints(const std::string& path, unsigned int frames, std::string& error) const
{
    // The frames are copied under the lock and written without it, so a slow disk does not hold up
    // the stream thread.
    std::vector<SKeptFrame> copy;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        const size_t take = frames == 0 ? m_kept.size() : std::min<size_t>(frames, m_kept.size());
        copy.assign(m_kept.end() - static_cast<std::ptrdiff_t>(take), m_kept.end());
    }
    if (copy.empty())
    {
        error = "no frames received yet";
        return false;
    }
    CPointWriter writer;
    bool written = writer.Open(path, m_config.scanStep);
    for (size_t i = 0; written && i < copy.size(); ++i)
        written = writer.Write(copy[i].points.data(), static_cast<int>(copy[i].points.size()), copy[i].frameIndex);
    // Close comes first in the expression so that it runs even after a failed write.
    written = writer.Close() && written;
    if (!written)
        error = writer.GetError();
    return written;
}

bool CViewStream::SaveRangeImage(const std::string& path, std::string& error) const
{
    // Encoded from a copy, so that the stream thread does not wait for the encoder.
    CRangeImage copy;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        copy = m_rangeImage;
    }
    return copy.Save(path, m_pool, error);
}

SViewHealth CViewStream::GetHealth() const
{
    SViewHealth health;
    SKtStreamStats stats{};
    stats.size = sizeof stats;
    // If the device gives no figures, its counters stay 0 and the viewer's own are still reported.
    if (KtGetStreamStats(m_device, &stats) == KT_OK)
    {
        health.received = stats.framesReceived;
        health.missedFrames = stats.frameGaps;
        health.dropped = stats.resultsDropped;
        health.undecoded = stats.packetsDropped;
        health.reconnects = stats.reconnects;
        health.queueDepth = stats.queueDepth;
    }
    health.sensorReports = m_sensorReports;
    const double now = _Elapsed();
    std::lock_guard<std::mutex> guard(m_dataLock);
    const bool quiet = now - m_lastFrameSeconds > kQuietSeconds;
    if (!m_wantStream)
        health.state = "stopped";
    else if (m_recovering)
        health.state = "reconnecting";
    else
        health.state = quiet ? "waiting for frames" : "streaming";
    health.lastError = m_lastError;
    health.frames = m_stats.GetFrames();
    // m_rate is updated only when a frame arrives, so it would keep its last value after the
    // frames cease; a quiet stream therefore reports 0.
    health.rate = quiet ? 0.0 : m_rate;
    health.meanGapMs = m_stats.GetMeanGapMs();
    health.maxGapMs = m_stats.GetMaxGapMs();
    health.pointsPerFrame = static_cast<uint64_t>(std::max(m_lastPoints, 0));
    return health;
}
