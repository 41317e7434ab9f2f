// Decoding a 1280 x 960 grey camera JPEG into a pooled surface, against plain
// libjpeg-turbo decoding the same bytes into one preallocated buffer (a decompressor
// made per frame, as the surface path does, and one kept across frames). After the
// usual table it prints each ratio.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "BenchSupport.h"
#include "KtMemory.h"

namespace
{
// DecodeInto uses the width as its row pitch and the libjpeg benchmarks size their buffers from
// both values, so the encoded picture and the buffers must keep sharing these constants.
constexpr unsigned int kWidth = 1280;
constexpr unsigned int kHeight = 960;

// A dark, lightly textured background crossed by a bright laser line that steps and
// waves along the frame, encoded at quality 90.
const std::vector<unsigned char>& LaserLineJpeg()
{
    // A function-local static is built once, on the first call, and later calls return the same
    // bytes. If the pool or the surface cannot be had, the vector stays empty.
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> jpeg;
        IKtSurfacePool* pool = nullptr;
        IKtSurface* frame = nullptr;
        if (!KtCreateSurfacePool(&pool) || !pool->GetSurface(kWidth, kHeight, eSurfaceGray8, &frame))
        {
            KtSafeRelease(&pool);
            return jpeg;
        }
        for (unsigned int y = 0; y < kHeight; ++y)
            for (unsigned int x = 0; x < kWidth; ++x)
            {
                // The row of the line's centre. It climbs one row every 16 columns and falls back
                // after 24 steps: x = 0 gives 400, x = 400 gives 401, x = 639 gives 415, and x =
                // 640 jumps to 536.
                const unsigned int lineY = (x < kWidth / 2 ? 400 : 520) + (x / 16) % 24;
                // The values are unsigned, so the smaller is taken from the larger; a plain
                // difference would wrap above the line.
                const unsigned int distance = y > lineY ? y - lineY : lineY - y;
                // Distances 0 to 3 give 250, 210, 170 and 130, a line seven rows high; the
                // background runs from 12 to 20. Rows are addressed by stride because a surface
                // row may be longer than its width.
                frame->GetData()[y * frame->GetStride() + x] =
                    static_cast<unsigned char>(distance < 4 ? 250 - 40 * distance : 12 + (x * 7 + y * 13) % 9);
            }
        unsigned char* encoded = nullptr;
        unsigned long length = 0;
        // The encoder's buffer is copied into the vector before FreeEncoded gives it back.
        if (KtImageUtils::EncodeJpeg(frame, 90, &encoded, &length))
            jpeg.assign(encoded, encoded + length);
        KtImageUtils::FreeEncoded(encoded);
        KtSafeRelease(&frame);
        KtSafeRelease(&pool);
        return jpeg;
    }();
    return bytes;
}

void BM_CompressData2Surface(benchmark::State& state)
{
    // Taken before the loop, so neither the encoding nor this copy is timed.
    std::vector<unsigned char> jpeg = LaserLineJpeg();
    IKtSurfacePool* pool = nullptr;
    KtCreateSurfacePool(&pool);
    const SKtNL2DPoint origin = {0, 0};
    for (auto _ : state)
    {
        IKtSurface* image = nullptr;
        if (!KtImageUtils::CompressData2Surface(jpeg.data(), static_cast<unsigned int>(jpeg.size()), origin, pool,
                                                &image))
        {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(image->GetData()[0]);
        // Each surface goes back before the next decode, so the loop holds only one at a time.
        image->Release();
    }
    // One item is one frame, so the items per second column reads as frames per second.
    state.SetItemsProcessed(state.iterations());
    KtSafeRelease(&pool);
}
BENCHMARK(BM_CompressData2Surface);

// Decodes the stream with an existing decompressor into pixels (kWidth x kHeight grey).
void DecodeInto(jpeg_decompress_struct& info, std::vector<unsigned char>& jpeg, unsigned char* pixels)
{
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // This must stand between the two calls around it: jpeg_read_header sets a default output
    // colour space, and jpeg_start_decompress acts on the one it finds.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height)
    {
        // libjpeg advances output_scanline itself, so it serves as both loop condition and row
        // index. Rows are packed without padding, and the buffer must hold kWidth * kHeight bytes.
        JSAMPROW row = pixels + static_cast<size_t>(info.output_scanline) * kWidth;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Finishing ends this image but leaves the decompressor usable, which lets the kept variant
    // pass the same object in again.
    jpeg_finish_decompress(&info);
}

void BM_LibjpegIntoBuffer(benchmark::State& state)
{
    std::vector<unsigned char> jpeg = LaserLineJpeg();
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight);
    jpeg_error_mgr error;
    for (auto _ : state)
    {
        jpeg_decompress_struct info;
        // The error manager must be in place before jpeg_create_decompress, which already reports
        // through it. The standard one ends the process on a fatal error, so no return codes are
        // checked.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        DecodeInto(info, jpeg, pixels.data());
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibjpegIntoBuffer);

void BM_LibjpegKeptDecompressorIntoBuffer(benchmark::State& state)
{
    std::vector<unsigned char> jpeg = LaserLineJpeg();
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight);
    jpeg_error_mgr error;
    // Created and destroyed outside the loop, so this benchmark times decoding without the set-up
    // that BM_LibjpegIntoBuffer repeats for each frame.
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    for (auto _ : state)
    {
        DecodeInto(info, jpeg, pixels.data());
        benchmark::DoNotOptimize(pixels[0]);
    }
    jpeg_destroy_decompress(&info);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibjpegKeptDecompressorIntoBuffer);
}

int main(int argc, char** argv)
{
    // Asking for the size here also builds the JPEG, before any benchmark starts.
    const std::string heading = "JPEG of " + std::to_string(kWidth) + " x " + std::to_string(kHeight) + " grey, " +
                                std::to_string(LaserLineJpeg().size()) +
                                " bytes. Ratios (measured / reference, real time):";
    // The third pair sets the two references against each other and so shows what making a
    // decompressor per frame costs by itself.
    return KtBench::RunWithRatios(argc, argv, heading,
                                  {
                                      {"BM_CompressData2Surface", "BM_LibjpegIntoBuffer"},
                                      {"BM_CompressData2Surface", "BM_LibjpegKeptDecompressorIntoBuffer"},
                                      {"BM_LibjpegIntoBuffer", "BM_LibjpegKeptDecompressorIntoBuffer"},
                                  });
}
