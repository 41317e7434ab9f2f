// The tool's point files, range image and stream counters, checked by reading back what
// they wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KtMemory.h"
#include "support/TestFiles.h"
#include "tools/host/PointWriter.h"
#include "tools/host/RangeImage.h"
#include "tools/host/ResultTree.h"
#include "tools/host/StreamStats.h"

namespace
{
// Builds a point from its index and position; the structure is zeroed first so that fields not set
// here hold no leftover stack bytes.
SKtNL3DPosition Point(unsigned int index, double x, double y, double z)
{
    SKtNL3DPosition point;
    std::memset(&point, 0, sizeof point);
    point.index = index;
    point.point = {x, y, z};
    return point;
}

// Two frames: three points, then two.
const std::vector<SKtNL3DPosition> g_first = {Point(0, -1.5, 80.0, 600.0), Point(1, 0.25, 80.0, 540.5),
                                              Point(2, 2.0, 80.0, 600.0)};
// With the three points of g_first this makes the five that the files must hold. The last point
// here, y 80.0 in frame 8, is the one the format tests look up to see the scan step applied.
const std::vector<SKtNL3DPosition> g_second = {Point(0, -1.0, 80.0, 480.0), Point(1, 1.0, 80.0, 599.0)};

// Frames 7 and 8 (a frame apart, so the second lies one scan step further on).
std::string WriteTwoFrames(const std::string& name, double scanStep = 2.5)
{
    // The first frame written keeps its y values and a later one is moved by its distance in frame
    // numbers: with the default step, frame 8 goes to 80.0 + (8 - 7) * 2.5 = 82.5. The checks use
    // EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    const std::string path = TempPath(name);
    CPointWriter writer;
    EXPECT_TRUE(writer.Open(path, scanStep)) << writer.GetError();
    EXPECT_TRUE(writer.Write(g_first.data(), static_cast<int>(g_first.size()), 7));
    EXPECT_TRUE(writer.Write(g_second.data(), static_cast<int>(g_second.size()), 8));
    // The file is closed before a caller reads it back, so buffered points are on disk and a
    // failure while finishing the file is noticed here.
    EXPECT_TRUE(writer.Close()) << writer.GetError();
    EXPECT_EQ(writer.GetPointCount(), 5u);
    return path;
}

// Splits at line ends and drops them. A line end at the very end of the text adds no empty entry,
// so the size of the result is the number of lines written.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(PointWriter, PlyIsBinaryLittleEndianWithTheVertexCountOfAllFrames)
{
    const std::string path = WriteTwoFrames("points.ply");
    const std::string content = ReadFile(path);
    // The header is text and the vertices after it are binary, so the end marker is found first
    // and the two parts are checked apart.
    const size_t end = content.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    const std::vector<std::string> header = Lines(content.substr(0, end));
    ASSERT_GE(header.size(), 6u);
    EXPECT_EQ(header[0], "ply");
    EXPECT_EQ(header[1], "format binary_little_endian 1.0");
    // Only the element and property lines are compared, as a whole and in order, because they fix
    // the record layout; other header lines, such as comments, may come and go.
    std::vector<std::string> elements;
    for (const std::string& line : header)
        if (line.rfind("element", 0) == 0 || line.rfind("property", 0) == 0)
            elements.push_back(line);
    EXPECT_EQ(elements, (std::vector<std::string>{"element vertex 5", "property float x", "property float y",
                                                  "property float z", "property uint frame"}));
    // A vertex takes 16 bytes, three 4-byte floats and a 4-byte frame number, so five take 80. The
    // exact size also rules out padding or a trailing line end.
    const size_t body = end + std::strlen("end_header\n");
    ASSERT_EQ(content.size(), body + 5 * 16);
    float record[3];
    uint32_t frame = 0;
    // Vertex 1 starts 16 bytes into the body and its frame number 12 bytes further. The bytes are
    // copied out because a record in a string need not be aligned, and they are read in the host's
    // own byte order, which must be little-endian like the file's.
    std::memcpy(record, content.data() + body + 16, sizeof record); // second vertex
    std::memcpy(&frame, content.data() + body + 16 + 12, sizeof frame);
    EXPECT_FLOAT_EQ(record[0], 0.25f);
    EXPECT_FLOAT_EQ(record[1], 80.0f);
    EXPECT_FLOAT_EQ(record[2], 540.5f);
    EXPECT_EQ(frame, 7u);
    // Vertex 4 starts at 4 * 16 = 64.
    std::memcpy(record, content.data() + body + 64, sizeof record); // last vertex, second frame
    std::memcpy(&frame, content.data() + body + 64 + 12, sizeof frame);
    EXPECT_FLOAT_EQ(record[0], 1.0f);
    EXPECT_FLOAT_EQ(record[1], 82.5f) << "one scan step along the travel axis";
    EXPECT_FLOAT_EQ(record[2], 599.0f);
    EXPECT_EQ(frame, 8u);
    std::remove(path.c_str());
}

TEST(PointWriter, TextFormatsHoldOneLinePerPoint)
{
    // The upper-case XYZ checks that the extension is matched without regard to case.
    const struct
    {
        const char* name;
        std::vector<std::string> expected; // header (CSV) and the second and last point
    } cases[] = {
        {"points.csv", {"frame,index,x,y,z", "7,1,0.2500,80.0000,540.5000", "8,1,1.0000,82.5000,599.0000"}},
        {"points.XYZ", {"0.2500 80.0000 540.5000", "1.0000 82.5000 599.0000"}},
    };
    for (const auto& c : cases)
    {
        const std::string path = WriteTwoFrames(c.name);
        const std::vector<std::string> lines = Lines(ReadFile(path));
        const bool csv = c.expected.size() == 3;
        ASSERT_EQ(lines.size(), csv ? 6u : 5u) << c.name;
        if (csv)
        {
            EXPECT_EQ(lines[0], c.expected[0]);
        }
        EXPECT_EQ(lines[csv ? 2 : 1], c.expected[csv ? 1 : 0]) << c.name;
        EXPECT_EQ(lines.back(), c.expected.back()) << c.name;
        std::remove(path.c_str());
    }
}

TEST(PointWriter, RefusesUnknownExtensionsAndUnwritablePaths)
{
    // In the third path .ply belongs to the folder, so it must not be taken for the file's
    // extension; the empty path has none either.
    for (const char* path : {"points.txt", "points", "dir.ply/points", ""})
    {
        CPointWriter writer;
        EXPECT_FALSE(writer.Open(path)) << path;
        EXPECT_NE(writer.GetError().find("extension"), std::string::npos) << path;
    }
    // Here the extension is known and the folder is missing, so the refusal must come from
    // creating the file and say so.
    CPointWriter writer;
    EXPECT_FALSE(writer.Open("/nonexistent-folder-of-tavix/points.ply"));
    EXPECT_NE(writer.GetError().find("cannot create"), std::string::npos);
}

TEST(RangeImage, RowsAreFramesAndNearerPointsAreBrighter)
{
    IKtSurfacePool* pool = nullptr;
    ASSERT_TRUE(KtCreateSurfacePool(&pool));
    // Four columns across x = 0..3; the belt at z 600, an object at z 500 in the middle
    // of the second row; the third row has no points at all.
    const std::vector<SKtNL3DPosition> belt = {Point(0, 0, 0, 600), Point(1, 1, 0, 600), Point(2, 2, 0, 600),
                                               Point(3, 3, 0, 600)};
    // The depths of this row are 600, 500, 550 and 600, which gives the nearest, the farthest and
    // a middle value of the whole image in one row.
    const std::vector<SKtNL3DPosition> object = {Point(0, 0, 0, 600), Point(1, 1, 0, 500), Point(2, 2, 0, 550),
                                                 Point(3, 3, 0, 600)};
    CRangeImage image;
    image.AddProfile(belt.data(), 4);
    image.AddProfile(object.data(), 4);
    // A frame without points still takes a row; if it were skipped, the later rows would no longer
    // match the frame numbers.
    image.AddProfile(nullptr, 0);
    EXPECT_EQ(image.GetRows(), 3u);
    EXPECT_EQ(image.GetColumns(), 4u);

    IKtSurface* surface = image.Render(pool);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->GetWidth(), 4u);
    ASSERT_EQ(surface->GetHeight(), 3u);
    const unsigned char* pixels = surface->GetData();
    const unsigned int stride = surface->GetStride();
    // Rows are stride bytes apart, which may be more than the width, so a pixel is found through
    // the stride. The pointer belongs to the surface and must not be used once that is released.
    auto at = [&](int column, int row) { return static_cast<int>(pixels[row * stride + column]); };
    // The grey scale runs from the farthest to the nearest depth of the image: 600 gives
    // kFarthestGrey, 500 gives 255, and 550 must fall strictly between them.
    EXPECT_EQ(at(0, 0), CRangeImage::kFarthestGrey);
    EXPECT_EQ(at(1, 1), 255);
    EXPECT_GT(at(2, 1), at(0, 1));
    EXPECT_LT(at(2, 1), at(1, 1));
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(at(column, 2), 0) << "a frame without points stays black";
    KtSafeRelease(&surface);

    // The saved file is a PNG of the same size.
    const std::string path = TempPath("range.png");
    std::string error;
    ASSERT_TRUE(image.Save(path, pool, error)) << error;
    std::string content = ReadFile(path);
    ASSERT_GT(content.size(), 8u);
    EXPECT_EQ(content.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    IKtSurface* decoded = nullptr;
    // Decoding the file shows that it is a whole image and not merely a right signature. The call
    // wants a writable pointer, which is why content is not const.
    ASSERT_TRUE(KtImageUtils::CompressData2Surface(reinterpret_cast<unsigned char*>(&content[0]),
                                                   static_cast<unsigned int>(content.size()), SKtNL2DPoint{0, 0},
                                                   pool, &decoded));
    EXPECT_EQ(decoded->GetWidth(), 4u);
    EXPECT_EQ(decoded->GetHeight(), 3u);
    KtSafeRelease(&decoded);
    std::remove(path.c_str());

    // With no profile added there is nothing to draw, so saving must fail and say why.
    CRangeImage empty;
    EXPECT_FALSE(empty.Save(path, pool, error));
    EXPECT_FALSE(error.empty());
    // The pool goes last, after both surfaces that came from it have been released.
    KtSafeRelease(&pool);
}

TEST(StreamStats, CountsMissedFramesAndTimeStampGaps)
{
    CStreamStats stats;
    // Frame indexes 10, 11, 14 (two missed), 15; steps of 10, 10 and 40 ms... then a
    // restarted stream whose time stamp goes back.
    stats.AddFrame(1000000, 10, 400, 0.0);
    stats.AddFrame(1010000, 11, 398, 0.01);
    stats.AddFrame(1050000, 14, 400, 0.05);
    stats.AddFrame(1060000, 15, 402, 0.06);
    // The index falls from 15 to 0 and the time stamp goes back as well. Neither may count as a
    // loss: the missed frames stay at 2, for 12 and 13.
    stats.AddFrame(5000, 0, 400, 0.08);
    EXPECT_EQ(stats.GetFrames(), 5u);
    EXPECT_EQ(stats.GetMissedFrames(), 2u);
    EXPECT_EQ(stats.GetTotalPoints(), 2000u);
    // The forward steps are 10, 40 and 10 ms, so the longest is 40. Their sum of 60 ms over four
    // steps gives a mean of 15; the step back counts as a step but adds no time.
    EXPECT_DOUBLE_EQ(stats.GetMaxGapMs(), 40.0);
    EXPECT_DOUBLE_EQ(stats.GetMeanGapMs(), 15.0);
    // Five frames span four intervals, so the rate is 4 / 0.08 = 50 frames per second by arrival
    // time, the last argument of AddFrame.
    EXPECT_DOUBLE_EQ(stats.GetRate(), 4 / 0.08);
    EXPECT_NE(stats.Summary().find("398 min, 402 max"), std::string::npos) << stats.Summary();
}

// JSON keeps a text's characters; a byte that is not UTF-8 becomes U+FFFD, so that the
// line stays JSON.
TEST(ResultTree, TextsAreShownEscapedReadablyAndKeptInJson)
{
    CResultNode node = CResultNode::Object();
    // The text holds an escape character, a backslash, a byte c3 that starts a UTF-8 sequence but
    // is followed by a space, and a complete two-byte character. The readable form escapes
    // everything outside printable ASCII, the complete character too; JSON replaces the broken
    // byte and keeps the complete character.
    node.Add("name", CResultNode::Text("a\x1b[2J\\b\xc3 \xc3\xa9"));
    EXPECT_EQ(node.Readable(), "name: a\\x1b[2J\\\\b\\xc3 \\xc3\\xa9\n");
    EXPECT_EQ(node.Json(), "{\"name\":\"a\\u001b[2J\\\\b\xef\xbf\xbd \xc3\xa9\"}");
}

// Numbers: whole values as integers, others in the shortest form that reads back exactly,
// and null when not finite.
TEST(ResultTree, NumbersAreWrittenShortestAndExact)
{
    // The last value is 2^53 + 1, which a double cannot hold; it becomes 9007199254740992 before
    // it reaches the writer. It also shows that a whole value this large is written with an
    // exponent and not as an integer.
    CResultNode node = CResultNode::Numbers({640, -3, 0.1, 1.0 / 3, 1e300, std::nan(""), 9007199254740993.0});
    EXPECT_EQ(node.Json(), "[640,-3,0.1,0.3333333333333333,1e+300,null,9.007199254740992e+15]");
}
