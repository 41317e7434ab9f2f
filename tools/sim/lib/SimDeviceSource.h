// Where the emulated sensor's laser frames come from: one laser line per tick, with its
// optional camera images. A moving scene plugs in here; a flat line is the default.
#ifndef SIM_DEVICE_SOURCE_H
#define SIM_DEVICE_SOURCE_H

#include <cstdint>
#include <vector>

#include "KtMemory.h"
#include "KtPoints.h"

// One laser frame as the sensor sends it.
struct SSimLaserFrame
{
    std::vector<SKtNL3DPosition> points;  // in the order sent; index is the sensor's point index
    std::vector<unsigned char> leftImage;  // compressed (JPEG or PNG); empty: no image
    std::vector<unsigned char> rightImage; // compressed; empty: no image

    // Appends the image pair as the sensor's packets carry it: the left image's length
    // (u32), the left image, the right image's length and the right image.
    void AppendImages(std::vector<unsigned char>& out) const;
    // Replaces out with the JPEG of surface at quality (1-100); false, out empty, when
    // surface is null or cannot be encoded.
    static bool EncodeImage(IKtSurface* surface, int quality, std::vector<unsigned char>& out);
};

// The sensor settings that change what a source makes.
struct SSimSourceSettings
{
    double brightness = 1.0; // image brightness relative to the default exposure and gain
    SKtNLROIRect leftROI{};  // image regions; used when they fit the resolution
    SKtNLROIRect rightROI{};
};

// Produces the laser frame of each tick. Thread safety: called from one thread at a time.
class ISimFrameSource
{
public:
    virtual ~ISimFrameSource() {}
    // Fills frame (reusing its storage) with the laser line of frame number frameNumber;
    // false when no frame can be made.
    virtual bool MakeFrame(uint64_t frameNumber, SSimLaserFrame& frame) = 0;
    // Takes the settings for the frames that follow; a source that shows none of them
    // ignores them.
    virtual void ApplySettings(const SSimSourceSettings&) {}
    // Frames after which the source's frames repeat while its settings stay (frame n and
    // n + period are alike); 0 when they need not repeat.
    virtual uint64_t RepeatPeriod() const { return 0; }
};

// A straight line of pointCount points across the view whose height changes with each
// frame; with images, every frame carries the same small JPEG pair.
class CSimLineSource : public ISimFrameSource
{
public:
    CSimLineSource(unsigned int pointCount, bool images);
    ~CSimLineSource() override;
    CSimLineSource(const CSimLineSource&) = delete;
    CSimLineSource& operator=(const CSimLineSource&) = delete;

    bool MakeFrame(uint64_t frameNumber, SSimLaserFrame& frame) override;
    uint64_t RepeatPeriod() const override;

    // Height of the line in frame number frameNumber, and x of point i.
    static double LineHeight(uint64_t frameNumber);
    static double PointX(unsigned int index);

private:
    unsigned int m_pointCount;
    std::vector<unsigned char> m_leftJpeg;  // empty without images
    std::vector<unsigned char> m_rightJpeg;
};

#endif
