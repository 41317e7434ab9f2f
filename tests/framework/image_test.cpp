// Surfaces and images: the surface pool, JPEG and PNG decoding of real encoded images,
// refusal of corrupt, truncated, foreign and oversized data, placement in a frame,
// and saving as PNG.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "KtMemory.h"
#include "support/TestJpeg.h"

namespace
{
// A smooth pattern that survives JPEG well: value of channel c at (x, y).
unsigned char Pattern(unsigned int x, unsigned int y, unsigned int c)
{
    // Neighbouring pixels differ by 4 or 2 and channels by 60. Values above 255 wrap: (47, 31) in
    // channel 2 gives 370, which is stored as 114.
    return static_cast<unsigned char>((x * 4 + y * 2 + c * 60) & 0xFF);
}

// Gives each test its own surface pool, and helpers that make, encode, decode and read pictures of
// a known pattern.
class ImageTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(KtCreateSurfacePool(&m_pool)); }
    void TearDown() override { KtSafeRelease(&m_pool); }

    // Returns a surface that the caller must release, or null after a reported failure. The
    // numeric value of the format serves as the number of channels. Rows are stepped by the
    // stride, because a row may be longer than its pixels.
    IKtSurface* MakePattern(unsigned int width, unsigned int height, EKtSurfaceFormat format)
    {
        IKtSurface* surface = nullptr;
        EXPECT_TRUE(m_pool->GetSurface(width, height, format, &surface));
        if (!surface)
            return nullptr;
        const unsigned int channels = static_cast<unsigned int>(format);
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x)
                for (unsigned int c = 0; c < channels; ++c)
                    surface->GetData()[y * surface->GetStride() + x * channels + c] = Pattern(x, y, c);
        return surface;
    }

    // Encodes pixels (packed rows) with libpng in the given format.
    static std::vector<unsigned char> Png(const std::vector<unsigned char>& pixels, unsigned int width,
                                          unsigned int height, png_uint_32 format)
    {
        png_image image;
        memset(&image, 0, sizeof(image));
        // libpng refuses an image whose version is not set; the other fields must start at zero.
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = format;
        png_alloc_size_t size = 0;
        // With no memory given, libpng only reports the size needed; the second call writes the
        // file. A row stride of 0 means packed rows.
        EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
        std::vector<unsigned char> bytes(size);
        EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
        // size now holds the number of bytes really written.
        bytes.resize(size);
        return bytes;
    }

    // Works on a copy of the bytes, so a caller's data stays as it was. The data pointer of an
    // empty vector may be null; another address is passed in its place, so that the case tests a
    // length of 0 and not a null pointer.
    bool Decode(std::vector<unsigned char> bytes, IKtSurface** out, SKtNL2DPoint origin = {0, 0})
    {
        return KtImageUtils::CompressData2Surface(bytes.empty() ? reinterpret_cast<unsigned char*>(out) : bytes.data(),
                                                  static_cast<unsigned int>(bytes.size()), origin, m_pool, out);
    }

    // Reads one channel of one pixel with the same address arithmetic as MakePattern. It checks no
    // bounds.
    static unsigned char At(IKtSurface* surface, unsigned int x, unsigned int y, unsigned int c = 0)
    {
        return surface->GetData()[y * surface->GetStride() + x * static_cast<unsigned int>(surface->GetFormat()) + c];
    }

    IKtSurfacePool* m_pool = nullptr;
};
}

TEST_F(ImageTest, PoolHandsOutSurfacesOfTheAskedShapeAndRefusesAbsurdOnes)
{
    IKtSurface* grey = nullptr;
    ASSERT_TRUE(m_pool->GetSurface(640, 480, eSurfaceGray8, &grey));
    EXPECT_EQ(640u, grey->GetWidth());
    EXPECT_EQ(480u, grey->GetHeight());
    EXPECT_EQ(eSurfaceGray8, grey->GetFormat());
    // The stride may be larger than a row needs, so it is only checked from below.
    EXPECT_GE(grey->GetStride(), 640u);
    EXPECT_EQ(0, grey->GetOrigin().x);
    EXPECT_EQ(0, grey->GetOrigin().y);
    // Writes every row to its full stride, which the buffer must have room for.
    memset(grey->GetData(), 1, static_cast<size_t>(grey->GetStride()) * 480);

    IKtSurface* colour = nullptr;
    ASSERT_TRUE(m_pool->GetSurface(5, 3, eSurfaceRGB24, &colour));
    // 5 pixels of 3 bytes.
    EXPECT_GE(colour->GetStride(), 15u);
    // Origins may be negative: a surface can begin left of or above its frame.
    colour->SetOrigin(SKtNL2DPoint{-3, 9});
    EXPECT_EQ(-3, colour->GetOrigin().x);
    EXPECT_EQ(9, colour->GetOrigin().y);

    struct Case
    {
        unsigned int width;
        unsigned int height;
        int format;
    };
    // A side of 0 or of 16385 is refused, and so is a format other than 1 or 3. With both sides at
    // the 32-bit maximum, the byte count would not even fit into 64 bits.
    const Case refused[] = {{0, 10, 1}, {10, 0, 1}, {16385, 1, 1}, {1, 16385, 3}, {0xFFFFFFFFu, 0xFFFFFFFFu, 3},
                            {10, 10, 2}, {10, 10, 4}};
    for (const Case& c : refused)
    {
        IKtSurface* surface = nullptr;
        EXPECT_FALSE(m_pool->GetSurface(c.width, c.height, static_cast<EKtSurfaceFormat>(c.format), &surface))
            << c.width << "x" << c.height << " format " << c.format;
        // A refused request must leave no surface behind.
        EXPECT_EQ(nullptr, surface);
    }
    KtSafeRelease(&grey);
    KtSafeRelease(&colour);
}

TEST_F(ImageTest, PixelBuffersAreRecycledAndSurfacesOutliveThePool)
{
    IKtSurface* first = nullptr;
    ASSERT_TRUE(m_pool->GetSurface(320, 240, eSurfaceRGB24, &first));
    // Only the address is kept, for the comparison below; it is not read through after the
    // release.
    unsigned char* pixels = first->GetData();
    KtSafeRelease(&first);
    IKtSurface* second = nullptr;
    ASSERT_TRUE(m_pool->GetSurface(320, 240, eSurfaceRGB24, &second));
    // A request of the same size and format gets the released buffer back.
    EXPECT_EQ(pixels, second->GetData());
    // Releasing the pool here also clears m_pool, so TearDown has nothing left to release. The
    // surface must stay writable, and its own release must work without the caller's pool
    // reference.
    KtSafeRelease(&m_pool);
    memset(second->GetData(), 7, static_cast<size_t>(second->GetStride()) * 240);
    KtSafeRelease(&second);
}

TEST_F(ImageTest, JpegRoundTripKeepsSizeFormatOriginAndPixels)
{
    for (EKtSurfaceFormat format : {eSurfaceGray8, eSurfaceRGB24})
    {
        SCOPED_TRACE(format);
        IKtSurface* source = MakePattern(48, 32, format);
        std::vector<unsigned char> jpeg = EncodeJpegBytes(source, 95);
        IKtSurface* decoded = nullptr;
        // The encoded bytes hold no origin; the decoder has to take it from its argument.
        ASSERT_TRUE(Decode(jpeg, &decoded, SKtNL2DPoint{120, 64}));
        EXPECT_EQ(48u, decoded->GetWidth());
        EXPECT_EQ(32u, decoded->GetHeight());
        EXPECT_EQ(format, decoded->GetFormat());
        EXPECT_EQ(120, decoded->GetOrigin().x);
        EXPECT_EQ(64, decoded->GetOrigin().y);
        long totalError = 0;
        const unsigned int channels = static_cast<unsigned int>(format);
        for (unsigned int y = 0; y < 32; ++y)
            for (unsigned int x = 0; x < 48; ++x)
                for (unsigned int c = 0; c < channels; ++c)
                    totalError += std::abs(At(decoded, x, y, c) - Pattern(x, y, c));
        // JPEG is lossy, so the mean error per sample is limited instead of asking for equal
        // pixels. For RGB there are 48 x 32 x 3 = 4608 samples, and the sum must stay below 27648.
        EXPECT_LT(totalError / (48 * 32 * channels), 6) << "decoded pixels do not match the encoded pattern";
        KtSafeRelease(&decoded);
        KtSafeRelease(&source);
    }
}

TEST_F(ImageTest, PngRoundTripIsExactForGreyColourAndAlpha)
{
    const unsigned int width = 7, height = 5;
    struct Case
    {
        png_uint_32 pngFormat;
        unsigned int channels;
        EKtSurfaceFormat expected;
    };
    // RGBA has four channels but decodes to RGB24: the alpha channel is dropped.
    const Case cases[] = {{PNG_FORMAT_GRAY, 1, eSurfaceGray8},
                          {PNG_FORMAT_RGB, 3, eSurfaceRGB24},
                          {PNG_FORMAT_RGBA, 4, eSurfaceRGB24}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels);
        std::vector<unsigned char> pixels;
        // Alpha is fully opaque, so the colours must come back unchanged. The larger steps between
        // pixels do no harm here, as PNG is lossless.
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x)
                for (unsigned int ch = 0; ch < c.channels; ++ch)
                    pixels.push_back(ch == 3 ? 255 : Pattern(x * 9, y * 13, ch));
        IKtSurface* decoded = nullptr;
        ASSERT_TRUE(Decode(Png(pixels, width, height, c.pngFormat), &decoded, SKtNL2DPoint{3, 4}));
        EXPECT_EQ(c.expected, decoded->GetFormat());
        EXPECT_EQ(3, decoded->GetOrigin().x);
        EXPECT_EQ(4, decoded->GetOrigin().y);
        // Compares only the channels of the decoded format, which leaves out alpha.
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x)
                for (unsigned int ch = 0; ch < static_cast<unsigned int>(c.expected); ++ch)
                    ASSERT_EQ(Pattern(x * 9, y * 13, ch), At(decoded, x, y, ch)) << x << "," << y << "," << ch;
        KtSafeRelease(&decoded);
    }
}

TEST_F(ImageTest, CorruptTruncatedForeignAndOversizedDataGiveFalseAndNoSurface)
{
    IKtSurface* source = MakePattern(64, 48, eSurfaceRGB24);
    const std::vector<unsigned char> jpeg = EncodeJpegBytes(source, 95);
    std::vector<unsigned char> greyPixels(64 * 48);
    for (size_t i = 0; i < greyPixels.size(); ++i)
        greyPixels[i] = static_cast<unsigned char>(i * 7);
    const std::vector<unsigned char> png = Png(greyPixels, 64, 48, PNG_FORMAT_GRAY);
    KtSafeRelease(&source);

    std::vector<std::pair<std::string, std::vector<unsigned char>>> cases;
    cases.emplace_back("empty", std::vector<unsigned char>());
    // The first three bytes are enough to recognise a JPEG but hold no image.
    cases.emplace_back("jpeg signature only", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 3));
    // A JPEG ends with a two-byte end marker, so the last cut removes just that; even then the
    // data must be refused.
    for (size_t cut : {size_t(20), jpeg.size() / 3, jpeg.size() / 2, jpeg.size() - 2})
        cases.emplace_back("jpeg cut at " + std::to_string(cut), std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + cut));
    // 8 bytes are the signature alone, and 30 end inside the header chunk, which reaches to byte
    // 33. The last cut takes away the 12 bytes of the end chunk and 4 bytes before it.
    for (size_t cut : {size_t(8), size_t(30), png.size() / 2, png.size() - 16})
        cases.emplace_back("png cut at " + std::to_string(cut), std::vector<unsigned char>(png.begin(), png.begin() + cut));

    // Entropy data overwritten with marker bytes.
    std::vector<unsigned char> jpegCorrupt = jpeg;
    // Overwrites 64 bytes from the middle on, far behind the headers, so the failure comes while
    // pixels are being decoded.
    for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i)
        jpegCorrupt[i] = 0xFF;
    cases.emplace_back("jpeg corrupt entropy data", jpegCorrupt);

    // A frame header declaring a width of 20000 pixels.
    std::vector<unsigned char> jpegWide = jpeg;
    // Looks for the baseline frame header FF C0 after the two-byte start marker. Two bytes of
    // length, one of precision and two of height follow it, so the width is at offsets 7 and 8,
    // high byte first: 20000 becomes 4E 20.
    for (size_t i = 2; i + 8 < jpegWide.size(); ++i)
        if (jpegWide[i] == 0xFF && jpegWide[i + 1] == 0xC0)
        {
            jpegWide[i + 7] = 20000 >> 8;
            jpegWide[i + 8] = 20000 & 0xFF;
            break;
        }
    cases.emplace_back("jpeg 20000 wide", jpegWide);

    // A flipped byte in the image data breaks its chunk checksum.
    std::vector<unsigned char> pngCorrupt = png;
    pngCorrupt[png.size() / 2] ^= 0x55;
    cases.emplace_back("png bad checksum", pngCorrupt);
    // A valid file that is one pixel wider than allowed, so only its size can be the reason to
    // refuse it.
    cases.emplace_back("png 16385 wide", Png(std::vector<unsigned char>(16385, 1), 16385, 1, PNG_FORMAT_GRAY));

    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<unsigned char> noise(4096);
    for (unsigned char& byte : noise)
        byte = static_cast<unsigned char>(random());
    // Keeps the noise from starting like a JPEG (FF) or a PNG (89) by chance; the two variants
    // below put a real signature in front.
    noise[0] = 0x12;
    cases.emplace_back("random bytes", noise);
    std::vector<unsigned char> jpegNoise = noise;
    jpegNoise[0] = 0xFF;
    jpegNoise[1] = 0xD8;
    jpegNoise[2] = 0xFF;
    cases.emplace_back("random bytes after a jpeg signature", jpegNoise);
    std::vector<unsigned char> pngNoise = noise;
    memcpy(pngNoise.data(), png.data(), 8);
    cases.emplace_back("random bytes after a png signature", pngNoise);
    // A known image format, but not one that the decoder accepts.
    const char gif[] = "GIF89a\x01\x00\x01\x00";
    cases.emplace_back("gif", std::vector<unsigned char>(gif, gif + sizeof(gif)));

    for (const auto& c : cases)
    {
        // On failure the output must stay untouched, not be set to null. Only a value other than
        // null can show the difference; it is compared and never followed.
        IKtSurface* sentinel = reinterpret_cast<IKtSurface*>(static_cast<uintptr_t>(16));
        IKtSurface* out = sentinel;
        EXPECT_FALSE(Decode(c.second, &out)) << c.first;
        EXPECT_EQ(sentinel, out) << c.first;
    }
}

TEST_F(ImageTest, FillImagePlacesTheSourceAtItsOriginAndClipsTheRest)
{
    struct Case
    {
        int x;
        int y;
    };
    // The source is 4 x 3 and the frame 10 x 7. At (2, 1) it lies fully inside; at (-2, -1) and
    // (8, 5) a corner of 2 x 2 pixels remains. At (-4, 3) it ends just before the left edge, so
    // nothing shows. The last pair would overflow clipping done in int.
    const Case origins[] = {{2, 1}, {0, 0}, {-2, -1}, {8, 5}, {-4, 3}, {100, 100}, {-100, 2}, {-2147483647, 2147483647}};
    IKtSurface* source = MakePattern(4, 3, eSurfaceRGB24);
    const SKtVideoResolution resolution = {10, 7};
    for (const Case& o : origins)
    {
        SCOPED_TRACE(testing::Message() << o.x << "," << o.y);
        source->SetOrigin(SKtNL2DPoint{o.x, o.y});
        IKtSurface* frame = nullptr;
        // Garbage in recycled buffers must not show through.
        IKtSurface* dirty = nullptr;
        // Has the size and format of the frame, so that FillImage can get this very buffer from
        // the pool and must clear what the source does not cover.
        ASSERT_TRUE(m_pool->GetSurface(10, 7, eSurfaceRGB24, &dirty));
        memset(dirty->GetData(), 0xCC, static_cast<size_t>(dirty->GetStride()) * 7);
        KtSafeRelease(&dirty);
        ASSERT_TRUE(KtImageUtils::FillImage(source, m_pool, resolution, &frame));
        EXPECT_EQ(10u, frame->GetWidth());
        EXPECT_EQ(7u, frame->GetHeight());
        EXPECT_EQ(eSurfaceRGB24, frame->GetFormat());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x)
            {
                // Computed in 64 bits: 9 minus -2147483647 is 2147483656, too large for int.
                const long long sx = static_cast<long long>(x) - o.x, sy = static_cast<long long>(y) - o.y;
                const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                for (unsigned int c = 0; c < 3; ++c)
                {
                    // Outside the source every channel must be 0.
                    unsigned char expected = inside ? Pattern(static_cast<unsigned int>(sx), static_cast<unsigned int>(sy), c) : 0;
                    ASSERT_EQ(expected, At(frame, static_cast<unsigned int>(x), static_cast<unsigned int>(y), c))
                        << x << "," << y << "," << c;
                }
            }
        KtSafeRelease(&frame);
    }
    IKtSurface* none = nullptr;
    // A frame without pixels is refused and the output stays null.
    EXPECT_FALSE(KtImageUtils::FillImage(source, m_pool, SKtVideoResolution{0, 0}, &none));
    EXPECT_EQ(nullptr, none);
    KtSafeRelease(&source);
}

TEST_F(ImageTest, SaveImageWritesAPngThatDecodesBack)
{
    IKtSurface* source = MakePattern(6, 4, eSurfaceGray8);
    source->SetOrigin(SKtNL2DPoint{1, 2});
    // The process id keeps test runs at the same time from using the same file.
    const std::string base = testing::TempDir() + "kt_save_" + std::to_string(getpid());
    struct Case
    {
        bool framed;
        unsigned int width;
        unsigned int height;
    };
    for (const Case& c : {Case{false, 6, 4}, Case{true, 9, 8}})
    {
        SCOPED_TRACE(c.framed);
        const std::string path = base + (c.framed ? "_framed.png" : ".png");
        SKtVideoResolution resolution = {c.width, c.height};
        // Without a resolution the file has the size of the source, 6 x 4. With one it is a frame
        // of 9 x 8 with the source placed at its origin.
        ASSERT_TRUE(KtImageUtils::SaveImage(path.c_str(), source, c.framed ? &resolution : nullptr));
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        std::vector<unsigned char> bytes(1 << 16);
        // The buffer of 64 KiB is larger than these small files need; it is cut to the number of
        // bytes read.
        bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
        fclose(file);
        // Removed before the checks that follow, so a failing one leaves no file behind.
        unlink(path.c_str());
        IKtSurface* decoded = nullptr;
        ASSERT_TRUE(Decode(bytes, &decoded));
        EXPECT_EQ(c.width, decoded->GetWidth());
        EXPECT_EQ(c.height, decoded->GetHeight());
        // The origin shifts the pixels only in the framed file. There the last source pixel (5, 3)
        // is found at (6, 5); its value 26 differs from the background.
        const unsigned int dx = c.framed ? 1 : 0, dy = c.framed ? 2 : 0;
        EXPECT_EQ(Pattern(0, 0, 0), At(decoded, dx, dy));
        EXPECT_EQ(Pattern(5, 3, 0), At(decoded, dx + 5, dy + 3));
        if (c.framed)
        {
            EXPECT_EQ(0, At(decoded, 0, 0));
        }
        KtSafeRelease(&decoded);
    }
    // The folder in this path does not exist, so the file cannot be created and the call must
    // report that.
    EXPECT_FALSE(KtImageUtils::SaveImage((base + "/missing/dir.png").c_str(), source, nullptr));
    KtSafeRelease(&source);
}
