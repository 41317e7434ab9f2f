/*
 * Makes the frames of a flat laser line whose height steps with the frame number, and turns gray
 * surfaces into the JPEG bytes that frames carry. The CSimLineSource constructor encodes both
 * images once, and MakeFrame copies them into each frame next to freshly filled points. A frame
 * depends on nothing but its number and what the constructor set, which is what lets RepeatPeriod
 * promise repeating frames.
 */
#include "tools/sim/lib/SimDeviceSource.h"

#include <cstring>

#include "tools/sim/lib/SimBytes.h"

namespace
{
constexpr unsigned int kImageWidth = 64;
constexpr unsigned int kImageHeight = 48;
constexpr int kJpegQuality = 80;
constexpr double kPointSpacing = 0.25; // millimetres between neighbouring points
constexpr double kBaseHeight = 600.0;
constexpr unsigned int kHeightPeriod = 50;

// A gray test image with a bright row where the line lies, encoded as JPEG.
std::vector<unsigned char> MakeJpeg(IKtSurfacePool* pool, unsigned int lineRow)
{
    // Stays empty on each failure path, which a frame treats as having no image.
    std::vector<unsigned char> jpeg;
    IKtSurface* surface = nullptr;
    if (!pool || !pool->GetSurface(kImageWidth, kImageHeight, eSurfaceGray8, &surface))
        return jpeg;
    // Filled row by row because the stride may be larger than the width.
    for (unsigned int row = 0; row < kImageHeight; ++row)
        memset(surface->GetData() + row * surface->GetStride(), row == lineRow ? 250 : 20, kImageWidth);
    SSimLaserFrame::EncodeImage(surface, kJpegQuality, jpeg);
    KtSafeRelease(&surface);
    return jpeg;
}
}

void SSimLaserFrame::AppendImages(std::vector<unsigned char>& out) const
{
    // A missing image still writes its length, 0, so a reader can find where the right image
    // starts.
    SimAppendValue(out, static_cast<uint32_t>(leftImage.size()));
    out.insert(out.end(), leftImage.begin(), leftImage.end());
    SimAppendValue(out, static_cast<uint32_t>(rightImage.size()));
    out.insert(out.end(), rightImage.begin(), rightImage.end());
}

bool SSimLaserFrame::EncodeImage(IKtSurface* surface, int quality, std::vector<unsigned char>& out)
{
    unsigned char* encoded = nullptr;
    unsigned long length = 0;
    out.clear();
    if (!surface || !KtImageUtils::EncodeJpeg(surface, quality, &encoded, &length))
        return false;
    // The bytes are copied out before the encoder's buffer is freed.
    out.assign(encoded, encoded + length);
    KtImageUtils::FreeEncoded(encoded);
    return true;
}

CSimLineSource::CSimLineSource(unsigned int pointCount, bool images) : m_pointCount(pointCount)
{
    if (!images)
        return;
    IKtSurfacePool* pool = nullptr;
    if (KtCreateSurfacePool(&pool))
    {
        m_leftJpeg = MakeJpeg(pool, kImageHeight / 2);
        m_rightJpeg = MakeJpeg(pool, kImageHeight / 3);
    }
    KtSafeRelease(&pool);
}

CSimLineSource::~CSimLineSource() {}

double CSimLineSource::LineHeight(uint64_t frameNumber)
{
    // Frames 0 to 49 give heights 600 to 649, and frame 50 is at 600 again.
    return kBaseHeight + static_cast<double>(frameNumber % kHeightPeriod);
}

uint64_t CSimLineSource::RepeatPeriod() const
{
    return kHeightPeriod;
}

double CSimLineSource::PointX(unsigned int index)
{
    // Point 0 lies at -100, and point 63 at 63 * 0.25 - 100 = -84.25.
    return static_cast<double>(index) * kPointSpacing - 100.0;
}

bool CSimLineSource::MakeFrame(uint64_t frameNumber, SSimLaserFrame& frame)
{
    frame.points.resize(m_pointCount);
    const double z = LineHeight(frameNumber);
    for (unsigned int i = 0; i < m_pointCount; ++i)
    {
        SKtNL3DPosition& point = frame.points[i];
        // The storage is reused between frames, so fields not set below would otherwise keep old
        // values.
        memset(&point, 0, sizeof(point));
        point.index = i;
        point.point.x = PointX(i);
        point.point.y = 0.0;
        point.point.z = z;
    }
    frame.leftImage = m_leftJpeg;
    frame.rightImage = m_rightJpeg;
    return true;
}
