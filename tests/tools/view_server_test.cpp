// The viewer's HTTP endpoints against the emulated sensor: the description, the
// parameters with the command line's names, checks and texts, the sampled profile's bytes,
// the image, the range rows, the downloads, stream control across a cut connection, and
// the Host and token checks that keep other programs from driving the sensor.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/TestFiles.h"
#include "tools/host/ParameterTable.h"
#include "tools/host/ResultText.h"
#include "tools/host/SensorSession.h"
#include "tools/view/ViewHttpServer.h"
#include "tools/view/ViewServer.h"
#include "tools/sim/lib/SimEmulator.h"

namespace
{
// Points in an emulated profile unless a test passes its own count to Open. A scene rebuilt for
// comparison must use the same count, or its points no longer match the reply's.
constexpr unsigned int kPoints = 120;
// Longest any wait of these tests lasts.
constexpr auto kWaitLimit = std::chrono::seconds(20);
// Fields of the profile header that the tests read: magic at 0, sequence at 8, frame index at 16,
// point count at 32, flags at 36, then image origin and size in bytes 40 to 55. The points start
// right after, at 56.
constexpr size_t kProfileHeaderBytes = 56;
// Handed to the stream and expected back as a float in the row replies; 0.5 has an exact float
// form, so comparing with equality holds.
constexpr double kScanStep = 0.5;
// Profiles the stream keeps for the cloud; small, so that a test soon sees more frames than are
// kept and can check that old rows go.
constexpr unsigned int kCloudProfiles = 40;
// The range and cloud replies share this header: number of the first row at 8, row count at 16,
// cells per row at 20, rows kept at 24, scan step at 28.
constexpr size_t kRowsHeaderBytes = 32;

// The emulator's address for test n: the third part of the address comes from the process
// id, so that test runs of several checkouts side by side do not meet on one address.
std::string SensorAddress(int n)
{
    // Process id 1234 gives 1 + 234 = 235, so test 3 uses 127.118.235.3. The sum stays within 1 to
    // 250, a valid part of an address, and all of 127.x.x.x is loopback.
    return "127.118." + std::to_string(1 + getpid() % 250) + "." + std::to_string(n);
}

// Copies the bytes instead of casting the pointer, because a field may lie at an address not
// aligned for T. The value is taken in the host's byte order and at is not checked against the
// size, so the length of bytes has to be known first.
template <typename T>
T Read(const std::string& bytes, size_t at)
{
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Waits, in bounded steps, until done() holds; false when it never did.
template <typename Check>
bool WaitUntil(Check done)
{
    // The deadline is fixed once, so slow calls of done() use up the same 20 s instead of
    // extending them. done() is asked before the clock, so a condition that already holds returns
    // without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The value of "key":"text" (unescaped) or "key":number in a flat JSON reply.
std::string JsonValue(const std::string& json, const std::string& key)
{
    // The quotes and the colon belong to the marker, so a key that merely ends in the same letters
    // does not match. The first match counts, and the reply must have no space after the colon.
    const std::string marker = "\"" + key + "\":";
    const size_t at = json.find(marker);
    // A missing key gives the same empty string as an empty text. Tests use this to check that a
    // reply carries no note or no kept mark.
    if (at == std::string::npos)
        return std::string();
    size_t i = at + marker.size();
    // Numbers and true or false have no quotes: the text up to the next comma or brace is the
    // value, so "frames":12, gives 12 and "kept":true} gives true.
    if (json[i] != '"')
        return json.substr(i, json.find_first_of(",}", i) - i);
    std::string text;
    // A backslash is dropped and the character after it is taken as it stands, so an escaped quote
    // neither ends the text nor leaves its backslash in it. That lets an error such as no
    // parameter named "no-such" be compared as plain text.
    for (++i; i < json.size() && json[i] != '"'; ++i)
        text += json[i] == '\\' && i + 1 < json.size() ? json[++i] : json[i];
    return text;
}

// A TCP connection to a server on 127.0.0.1, for what httplib's client does not send:
// heads sent a byte at a time, chunked bodies, bodies that never end.
class CRawClient
{
public:
    CRawClient() = default;
    ~CRawClient() { Close(); }
    // A copy would hold the same descriptor and close it a second time, so copying is ruled out;
    // containers hold these clients through unique_ptr.
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    bool Connect(int port)
    {
        // Connecting again drops the earlier socket first, so one object can reconnect after a cut
        // without leaking a descriptor.
        Close();
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // When connect fails the descriptor stays in m_fd; the next Connect, Close or the
        // destructor releases it.
        return m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void Close()
    {
        // Resetting m_fd to -1 makes a second Close do nothing. Otherwise it could close a
        // descriptor of the same number that something else has opened meanwhile.
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    // Sends all of bytes; false when the server closed or reset the connection.
    bool Send(const std::string& bytes)
    {
        // send may take just part of the bytes, so the loop goes on from where it stopped. The
        // socket blocks, so a server that no longer reads can hold the caller here.
        for (size_t at = 0; at < bytes.size();)
        {
            // Without MSG_NOSIGNAL, writing to a connection the server has ended would raise
            // SIGPIPE and kill the test process; these tests provoke exactly that and need the
            // error return.
            const ssize_t sent = send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            at += static_cast<size_t>(sent);
        }
        return true;
    }
    // Whether something (a reply, the end) can be read within the time.
    bool Readable(std::chrono::milliseconds wait)
    {
        // poll also reports a hang-up or an error as an event, so a closed connection counts as
        // readable and the following recv tells which it was. A wait of 0 asks for the present
        // state without blocking.
        pollfd wanted{m_fd, POLLIN, 0};
        return poll(&wanted, 1, static_cast<int>(wait.count())) > 0;
    }
    // Whether the server ended the connection within the time: its end or a reset.
    bool Ended(std::chrono::milliseconds wait)
    {
        // Bytes that arrive are read and thrown away until recv gives 0 for the end or a negative
        // value for a reset, so a reply that is wanted must be taken with Reply first. A poll step
        // lasts up to 50 ms, so a wait of 20 ms may take a little longer than asked.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        char byte[512];
        while (std::chrono::steady_clock::now() < deadline)
            if (Readable(std::chrono::milliseconds(50)) && recv(m_fd, byte, sizeof byte, 0) <= 0)
                return true;
        return false;
    }
    // One reply: its head, then as many bytes as its Content-Length gives (at most 16 MiB,
    // within 5 s); empty when none came. bytes gets the whole size read.
    std::string Reply(size_t& bytes)
    {
        std::string reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Until the head is complete the wanted size is unknown; npos leaves the 16 MiB bound as
        // the limit.
        size_t wanted = std::string::npos;
        char chunk[65536];
        while (reply.size() < std::min<size_t>(wanted, 16u << 20) && std::chrono::steady_clock::now() < deadline)
        {
            if (!Readable(std::chrono::milliseconds(50)))
                continue;
            const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            reply.append(chunk, static_cast<size_t>(got));
            // Both searches run over the whole reply again after each piece, since the head may be
            // split between two reads. A Content-Length that stands after the blank line is body
            // text and is ignored.
            const size_t head = reply.find("\r\n\r\n");
            const size_t length = reply.find("Content-Length: ");
            // With the blank line found at 150 and a length of 2, the reply is whole at 150 + 4 +
            // 2 = 156 bytes. Counting matters because the server may leave the connection open,
            // and waiting for its end would then last the full 5 s. The 16 skips the field name,
            // its colon and the space.
            if (head != std::string::npos && length != std::string::npos && length < head)
                wanted = head + 4 + std::stoull(reply.substr(length + 16));
        }
        bytes = reply.size();
        return reply;
    }
    static int Status(const std::string& reply)
    {
        // "HTTP/1.1 200 OK" gives 200, as atoi stops at the space. An empty reply gives 0, which
        // equals no HTTP status, so a check for a status fails cleanly.
        return reply.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(reply.c_str() + 9) : 0;
    }

private:
    // The socket, owned by this object; -1 while there is none.
    int m_fd = -1;
};

// An emulated sensor, the viewer's stream and server on it, and a client of the server.
class ViewServerTest : public testing::Test
{
protected:
    // Builds the chain from the sensor upwards: surface pool, emulator, session, stream and
    // parameters on the session's device, server, client. Each step uses what an earlier one made,
    // so the order is fixed, and TearDown undoes it from the other end.
    void Open(const std::string& address, double dropEverySeconds = 0.0, bool images = true,
              unsigned int points = kPoints)
    {
        ASSERT_TRUE(KtCreateSurfacePool(&m_pool));
        SSimEmulatorConfig config;
        config.address = address;
        // Discovery and search are both off: the session goes straight to the address given.
        config.discovery = false;
        config.pointsPerFrame = points;
        config.faults.dropEverySeconds = dropEverySeconds;
        config.images = images;
        m_emulator.reset(new CSimEmulator(config, m_pool));
        std::string error;
        ASSERT_TRUE(m_emulator->Start([](const std::string&) {}, error)) << error;
        SSessionOptions options;
        options.address = address;
        options.search = false;
        m_session.reset(new CSensorSession);
        ASSERT_TRUE(m_session->Open(options));
        IKtTavixDevice* device = m_session->GetDevice();
        SViewSensor sensor;
        sensor.description = *device->GetDeviceInfo();
        sensor.versionResult = device->GetVersion(sensor.version);
        SViewStreamConfig streamConfig;
        streamConfig.scanStep = kScanStep;
        streamConfig.cloudProfiles = kCloudProfiles;
        m_stream.reset(new CViewStream(device, m_session->GetSurfacePool(), streamConfig));
        m_parameters.reset(new CViewParameters(device));
        // Must come before the stream starts, since the sensor refuses most reads while it
        // streams. The values read here are the ones the parameter replies show as kept.
        m_parameters->ReadAll();
        ASSERT_EQ(m_stream->Start(), KT_OK);
        m_server.reset(new CViewServer(device, *m_stream, *m_parameters, sensor));
        // Port 0 lets the system choose a free port. Clients and Host headers therefore have to
        // take the number from GetPort.
        ASSERT_TRUE(m_server->Start("127.0.0.1", 0, error)) << error;
        m_client.reset(new httplib::Client("127.0.0.1", m_server->GetPort()));
        // Change sends this token; Post leaves it out, which lets a test show what happens without
        // it.
        m_token = m_server->GetAccess().GetToken();
    }
    void TearDown() override
    {
        // Users go before what they use: the server was given the stream and the parameters, these
        // were given the session's device, and the session talks to the emulator. The pool is
        // released last.
        m_client.reset();
        m_server.reset();
        m_stream.reset();
        m_parameters.reset();
        m_session.reset();
        // Null when Open failed before it made the emulator; the resets above accept empty
        // pointers as well.
        if (m_emulator)
            m_emulator->Stop();
        m_emulator.reset();
        KtSafeRelease(&m_pool);
    }

    // Status and body of a request; 0 when no reply came.
    std::pair<int, std::string> Get(const std::string& path, const httplib::Headers& headers = {})
    {
        const httplib::Result result = m_client->Get(path.c_str(), headers);
        return result ? std::make_pair(result->status, result->body) : std::make_pair(0, std::string());
    }
    std::pair<int, std::string> Post(const std::string& path, const std::string& body, httplib::Headers headers)
    {
        const httplib::Result result = m_client->Post(path.c_str(), headers, body, "text/plain");
        return result ? std::make_pair(result->status, result->body) : std::make_pair(0, std::string());
    }
    // A POST with the valid token, as the viewer's own page would send it. Tests of refusals call
    // Post and choose the headers themselves.
    std::pair<int, std::string> Change(const std::string& path, const std::string& body = std::string())
    {
        return Post(path, body, {{CViewAccess::kTokenHeader, m_token}});
    }
    // The leading "0" turns a missing value into 0, where stoull would throw on an empty string;
    // "0" and "12" make "012", which is read as decimal 12.
    uint64_t Frames() { return std::stoull("0" + JsonValue(Get("/api/health").second, "frames")); }
    // A profile reply once the stream has delivered a sample.
    std::string SampledProfile()
    {
        std::string bytes;
        // The size is checked before the sequence is read from offset 8, and a sequence of 0 means
        // no sample yet. After a timeout the last reply is returned all the same, so callers check
        // its size again.
        WaitUntil([&] {
            bytes = Get("/api/profile").second;
            return bytes.size() >= kProfileHeaderBytes && Read<uint64_t>(bytes, 8) > 0;
        });
        return bytes;
    }

    IKtSurfacePool* m_pool = nullptr; // one reference held
    std::unique_ptr<CSimEmulator> m_emulator;
    std::unique_ptr<CSensorSession> m_session;
    std::unique_ptr<CViewStream> m_stream;
    std::unique_ptr<CViewParameters> m_parameters;
    std::unique_ptr<CViewServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
};

// A browser page whose name was made to resolve to this machine still sends that name as Host.
// Refusing names other than localhost, even on the right port, stops such a page.
TEST(ViewAccess, OnlyAddressLiteralsAndLocalhostOnTheServersPortAreAllowedHosts)
{
    const CViewAccess access(8677, "secret");
    const struct
    {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8677", true},          {"localhost:8677", true},         {"[::1]:8677", true},
        {"192.168.3.4:8677", true},        {"127.0.0.1:8678", false},        {"127.0.0.1", false},
        {"rebound.example:8677", false},   {"localhost.example:8677", false}, {"127.0.0.1.example:8677", false},
        {"2130706433:8677", false},        {"127.0.0.1:", false},            {"127.0.0.1:86770", false},
        {"127.0.0.1:+8677", false},        {"", false},                      {"[::1:8677", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access.IsAllowedHost(c.host), c.allowed) << c.host;
    // Browsers leave the default HTTP port out of the Host header, so a server on port 80 has to
    // accept a host without one.
    EXPECT_TRUE(CViewAccess(80, "secret").IsAllowedHost("localhost")) << "port 80 may be left out";
    EXPECT_TRUE(access.IsToken("secret"));
    // A prefix, another letter case and one extra character must each fail: the whole token has to
    // match.
    for (const char* wrong : {"", "secre", "secreT", "secret "})
        EXPECT_FALSE(access.IsToken(wrong)) << wrong;
    // Without a given token the object makes its own, so two objects for the same port differ.
    const CViewAccess made(8677);
    EXPECT_EQ(made.GetToken().size(), 32u);
    EXPECT_NE(made.GetToken(), CViewAccess(8677).GetToken()) << "a new token each run";
}

TEST_F(ViewServerTest, EveryEndpointChecksTheHostAndChangesNeedTheToken)
{
    Open(SensorAddress(1));
    const std::string port = std::to_string(m_server->GetPort());
    // The port is the right one, so the name alone is the reason for the refusal.
    const std::string foreign = "rebound.example:" + port;
    EXPECT_EQ(Get("/").first, 200);
    EXPECT_EQ(Get("/", {{"Host", "localhost:" + port}}).first, 200);
    for (const char* path : {"/", "/view.js", "/api/device", "/api/profile", "/api/parameters", "/api/range.png"})
        EXPECT_EQ(Get(path, {{"Host", foreign}}).first, 403) << path;

    // No token, a wrong token of the right length, the right token under a foreign host, and a
    // parameter change without a token. The third shows that the token does not replace the host
    // check.
    const struct
    {
        const char* path;
        httplib::Headers headers;
    } refused[] = {
        {"/api/stream/stop", {}},
        {"/api/stream/stop", {{CViewAccess::kTokenHeader, std::string(m_token.size(), '0')}}},
        {"/api/stream/stop", {{CViewAccess::kTokenHeader, m_token}, {"Host", foreign}}},
        {"/api/parameters/gap", {}},
    };
    for (const auto& c : refused)
    {
        const auto reply = Post(c.path, "3", c.headers);
        EXPECT_EQ(reply.first, 403) << c.path;
        EXPECT_EQ(reply.second.find(m_token), std::string::npos) << "no reply shows the token";
    }
    EXPECT_TRUE(m_stream->IsStreaming()) << "the refused stop stopped nothing";
    // The refused request carried 3, so a 0 here shows that it never reached the sensor.
    EXPECT_EQ(JsonValue(Get("/api/parameters/gap").second, "value"), "0") << "the refused change changed nothing";
}

TEST_F(ViewServerTest, PageIsBuiltInAndLoadsNothingFromOutside)
{
    Open(SensorAddress(2));
    const httplib::Result page = m_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // With this policy the browser itself refuses to load from other origins, even if a file came
    // to name one.
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    for (const char* part : {"/view.js", "/view3d.js", "/view.css", "/three.min.js", "/OrbitControls.js"})
    {
        const httplib::Result file = m_client->Get(part);
        ASSERT_TRUE(file) << part;
        EXPECT_EQ(file->status, 200) << part;
        // A file embedded empty would still answer 200, so the size is checked too.
        EXPECT_GT(file->body.size(), 100u) << part;
        EXPECT_NE(file->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    }
    EXPECT_NE(Get("/three.min.js").second.find("WebGLRenderer"), std::string::npos) << "three.js, built in";
    // "://" finds absolute addresses of any scheme. The two bundled library files, three.min.js
    // and OrbitControls.js, are not searched.
    for (const char* path : {"/", "/view.js", "/view3d.js", "/view.css"})
        EXPECT_EQ(Get(path).second.find("://"), std::string::npos) << path << " names no outside address";
    // The page is served at "/" and not under a file name as well.
    EXPECT_EQ(Get("/index.html").first, 404);
}

TEST_F(ViewServerTest, DescriptionNamesTheSensorAndItsVersions)
{
    Open(SensorAddress(3));
    const auto reply = Get("/api/device");
    ASSERT_EQ(reply.first, 200);
    EXPECT_EQ(JsonValue(reply.second, "address"), SensorAddress(3));
    EXPECT_EQ(JsonValue(reply.second, "application"), "app-1.0") << reply.second;
    // JsonValue gives an empty string for an absent key, so this passes when the reply has no
    // firmware entry.
    EXPECT_EQ(JsonValue(reply.second, "firmware"), "") << "only the entries the sensor sent";
    EXPECT_EQ(JsonValue(reply.second, "protocolVersion"), "3");
}

// The emulated scene gives the same points for the same configuration and frame index. The test
// can therefore rebuild the frame named in the reply and compare each point, without recording
// what was sent.
TEST_F(ViewServerTest, ProfileCarriesThePointsTheEmulatorSentForItsFrame)
{
    Open(SensorAddress(4));
    const std::string bytes = SampledProfile();
    ASSERT_GE(bytes.size(), kProfileHeaderBytes);
    EXPECT_EQ(bytes.substr(0, 4), "KTVP");
    EXPECT_EQ(Read<uint32_t>(bytes, 4), 1u);
    const uint64_t sequence = Read<uint64_t>(bytes, 8);
    const uint64_t frameIndex = Read<uint64_t>(bytes, 16);
    const uint32_t count = Read<uint32_t>(bytes, 32);
    const uint32_t flags = Read<uint32_t>(bytes, 36);
    const int originX = Read<int32_t>(bytes, 40);
    const int originY = Read<int32_t>(bytes, 44);
    const uint32_t width = Read<uint32_t>(bytes, 48);
    const uint32_t height = Read<uint32_t>(bytes, 52);
    ASSERT_EQ(count, kPoints);
    // Bit 1 stands for image positions and bit 2 for an image, so both together are 3; a sensor
    // without images gives 1.
    ASSERT_EQ(flags, 3u) << "image positions and an image";
    // A point takes 12 bytes for x, y and z and 8 for its image position: 56 + 120 * 20 = 2456
    // bytes. The reads below rely on this size, hence ASSERT.
    ASSERT_EQ(bytes.size(), kProfileHeaderBytes + count * 20);

    // The emulator's frame numbers start at 0 with frame index 0.
    SSimSceneConfig sceneConfig;
    // Has to equal the emulator's setting, as the points depend on how many a frame has.
    sceneConfig.pointsPerFrame = kPoints;
    CSimScene scene(sceneConfig, m_pool);
    std::vector<SKtNL3DPosition> expected;
    scene.MakeProfile(frameIndex, expected);
    ASSERT_EQ(expected.size(), count);
    // The positions of all points come first, then all image positions. Point 5 of 120 has its x
    // at 56 + 60 = 116 and its image position at 56 + 1440 + 40 = 1536.
    for (uint32_t i = 0; i < count; ++i)
    {
        const size_t at = kProfileHeaderBytes + i * 12;
        // The scene holds doubles and the reply floats; rounding the expected value the same way
        // makes exact equality the right check.
        ASSERT_EQ(Read<float>(bytes, at), static_cast<float>(expected[i].point.x)) << i;
        ASSERT_EQ(Read<float>(bytes, at + 4), static_cast<float>(expected[i].point.y)) << i;
        ASSERT_EQ(Read<float>(bytes, at + 8), static_cast<float>(expected[i].point.z)) << i;
        const size_t uv = kProfileHeaderBytes + count * 12 + i * 8;
        // Image positions count from the full image's corner, not from the part that was sent, so
        // the valid range starts at the origin and ends before origin plus size.
        EXPECT_GE(Read<float>(bytes, uv), originX);
        EXPECT_LT(Read<float>(bytes, uv), originX + static_cast<float>(width));
        EXPECT_GE(Read<float>(bytes, uv + 4), originY);
        EXPECT_LT(Read<float>(bytes, uv + 4), originY + static_cast<float>(height));
    }

    // The sample's left image as JPEG; another sample's number finds none.
    const auto image = Get("/api/left.jpg?sequence=" + std::to_string(sequence));
    ASSERT_EQ(image.first, 200);
    // The decoder hands over a reference that this test must release.
    IKtSurface* decoded = nullptr;
    ASSERT_TRUE(KtImageUtils::CompressData2Surface(
        reinterpret_cast<unsigned char*>(const_cast<char*>(image.second.data())),
        static_cast<unsigned int>(image.second.size()), SKtNL2DPoint{0, 0}, m_pool, &decoded));
    EXPECT_EQ(decoded->GetWidth(), width);
    EXPECT_EQ(decoded->GetHeight(), height);
    KtSafeRelease(&decoded);
    // A sample this far ahead has not been made yet. The server must answer 404 instead of sending
    // the current picture, or the page would lay points over the wrong image.
    EXPECT_EQ(Get("/api/left.jpg?sequence=" + std::to_string(sequence + 1000)).first, 404);

    // Samples go on as frames come.
    EXPECT_TRUE(WaitUntil([&] { return Read<uint64_t>(Get("/api/profile").second, 8) > sequence; }));
}

TEST_F(ViewServerTest, ProfileOfASensorWithoutImagesHasNoImage)
{
    Open(SensorAddress(9), 0.0, false);
    const std::string bytes = SampledProfile();
    ASSERT_GE(bytes.size(), kProfileHeaderBytes);
    EXPECT_EQ(Read<uint32_t>(bytes, 32), kPoints);
    EXPECT_EQ(Read<uint32_t>(bytes, 36), 1u) << "image positions (from the Q matrix) but no image";
    EXPECT_EQ(Read<uint32_t>(bytes, 48), 0u);
    // The image positions are still sent, so the size is the same 2456 bytes as with an image.
    EXPECT_EQ(bytes.size(), kProfileHeaderBytes + kPoints * 20);
    EXPECT_EQ(Get("/api/left.jpg?sequence=" + std::to_string(Read<uint64_t>(bytes, 8))).first, 404);
}

TEST_F(ViewServerTest, RangeRowsComeOnceEachWithTheirExtentAndFillEveryColumn)
{
    Open(SensorAddress(5));
    ASSERT_TRUE(WaitUntil([&] { return Frames() >= 5; }));
    // Rows are numbered from 1, so after=0 asks for all rows still kept.
    const std::string first = Get("/api/range?after=0").second;
    ASSERT_GE(first.size(), kRowsHeaderBytes);
    EXPECT_EQ(first.substr(0, 4), "KTVR");
    EXPECT_EQ(Read<uint32_t>(first, 4), 2u);
    const uint64_t firstRow = Read<uint64_t>(first, 8);
    const uint32_t rows = Read<uint32_t>(first, 16);
    const uint32_t columns = Read<uint32_t>(first, 20);
    // Holds as long as no more frames have come than the range keeps; after that the first row's
    // number grows.
    EXPECT_EQ(firstRow, 1u);
    ASSERT_GE(rows, 5u);
    ASSERT_EQ(columns, CViewStream::kRangeColumns);
    EXPECT_EQ(Read<uint32_t>(first, 24), CViewStream::kRangeRowsKept);
    EXPECT_EQ(Read<float>(first, 28), static_cast<float>(kScanStep));
    // Two floats for the extent, then one float for each column.
    const size_t rowBytes = (2 + columns) * 4;
    ASSERT_EQ(first.size(), kRowsHeaderBytes + rows * rowBytes);
    // Each row starts with the x of the line's first and last point; fewer points than
    // columns still fill the row, with heights between the belt and the cameras.
    SSimSceneConfig sceneConfig;
    sceneConfig.pointsPerFrame = kPoints;
    std::vector<SKtNL3DPosition> line;
    // Frame 0 can stand for every row because the emulator's points have the same x in each frame.
    CSimScene(sceneConfig, m_pool).MakeProfile(0, line);
    for (size_t row = 0; row < rows; ++row)
    {
        const size_t at = kRowsHeaderBytes + row * rowBytes;
        ASSERT_EQ(Read<float>(first, at), static_cast<float>(line.front().point.x)) << row;
        ASSERT_EQ(Read<float>(first, at + 4), static_cast<float>(line.back().point.x)) << row;
        // Each cell must be finite: with 120 points the columns between two points have to be
        // filled from them, as a gap would show in the image.
        for (size_t cell = 0; cell < columns; ++cell)
        {
            const float z = Read<float>(first, at + 8 + cell * 4);
            ASSERT_TRUE(std::isfinite(z)) << row << " " << cell;
            ASSERT_GT(z, 0.0f);
            // Heights are distances from the cameras, so the belt is the far bound; 1 is added as
            // slack.
            ASSERT_LE(z, static_cast<float>(CSimScene::kBeltDistance) + 1.0f);
        }
    }
    // after takes the number of the last row already held: with rows 1 to 5 in hand it is 5, and
    // the next row to come is 6.
    const std::string next = Get("/api/range?after=" + std::to_string(firstRow + rows - 1)).second;
    ASSERT_GE(next.size(), kRowsHeaderBytes);
    // No frame may have come since, and then the reply is a header without rows whose first row
    // says nothing.
    if (Read<uint32_t>(next, 16) > 0)
    {
        EXPECT_EQ(Read<uint64_t>(next, 8), firstRow + rows) << "rows already given do not come again";
    }
}

TEST_F(ViewServerTest, CloudRowsAreBoundedSampledAndComeAtTheDisplayRate)
{
    // More points than a cloud row holds: the row is the line sampled evenly.
    constexpr unsigned int kManyPoints = 2 * CViewStream::kCloudPoints + 50;
    // The count is twice the row's capacity plus 50, so the sampling step is no whole number and
    // taking every second point would not pass the check below.
    Open(SensorAddress(10), 0.0, true, kManyPoints);
    // At least 46 frames must have come while 40 are kept, so the oldest rows have been dropped by
    // the time the reply is read.
    ASSERT_TRUE(WaitUntil([&] { return Frames() > kCloudProfiles + 5; }));
    std::string bytes;
    // A reply right after one with rows has none; one after the display period has them. A
    // pair counts only when both were asked and answered within the display period, which a
    // busy host does not always manage.
    const std::chrono::duration<double> period(1.0 / SViewStreamConfig().displayRate);
    bool paired = false;
    for (int attempt = 0; attempt < 50 && !paired; ++attempt)
    {
        std::chrono::steady_clock::time_point asked;
        // A reply may hold no rows because the last one with rows is too recent, so this asks
        // until one has them. asked is set anew before each request and ends up as the time of the
        // successful one.
        ASSERT_TRUE(WaitUntil([&] {
            asked = std::chrono::steady_clock::now();
            bytes = Get("/api/cloud?after=0").second;
            return bytes.size() > kRowsHeaderBytes && Read<uint32_t>(bytes, 16) > 0;
        }));
        const std::string soon = Get("/api/cloud?after=0").second;
        ASSERT_GE(soon.size(), kRowsHeaderBytes);
        // Measured from before the first request to after the second, so both moments at which the
        // server decided lie within the period.
        paired = std::chrono::steady_clock::now() - asked < period;
        if (paired)
        {
            EXPECT_EQ(Read<uint32_t>(soon, 16), 0u) << "asked again sooner than the display rate allows";
        }
    }
    ASSERT_TRUE(paired) << "no two replies within one display period";

    EXPECT_EQ(bytes.substr(0, 4), "KTVC");
    const uint64_t firstRow = Read<uint64_t>(bytes, 8);
    const uint32_t rows = Read<uint32_t>(bytes, 16);
    const uint32_t points = Read<uint32_t>(bytes, 20);
    EXPECT_EQ(rows, kCloudProfiles) << "at most the profiles kept";
    EXPECT_EQ(Read<uint32_t>(bytes, 24), kCloudProfiles);
    ASSERT_EQ(points, CViewStream::kCloudPoints);
    EXPECT_EQ(Read<float>(bytes, 28), static_cast<float>(kScanStep));
    // A cell is two floats, x and height. The size_t makes the product 64 bits wide.
    ASSERT_EQ(bytes.size(), kRowsHeaderBytes + size_t{rows} * points * 8);
    EXPECT_GT(firstRow, 1u) << "the oldest rows are gone";
    // The emulator's points lie at the same x in every frame: a row holds the line's points
    // evenly spread, each with its height.
    SSimSceneConfig sceneConfig;
    sceneConfig.pointsPerFrame = kManyPoints;
    std::vector<SKtNL3DPosition> line;
    CSimScene(sceneConfig, m_pool).MakeProfile(0, line);
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t k = 0; k < points; ++k)
        {
            const size_t at = kRowsHeaderBytes + (size_t{row} * points + k) * 8;
            // Takes the point in the middle of the k-th of equal slices of the line. For 10 points
            // in 4 cells the indexes are 10/8 = 1, 30/8 = 3, 50/8 = 6 and 70/8 = 8, rounded down;
            // the last one always stays below the number of points.
            const double x = line[(2 * k + 1) * kManyPoints / (2 * points)].point.x;
            ASSERT_EQ(Read<float>(bytes, at), static_cast<float>(x)) << row << " " << k;
            const float z = Read<float>(bytes, at + 4);
            ASSERT_GT(z, 0.0f);
            ASSERT_LE(z, static_cast<float>(CSimScene::kBeltDistance) + 1.0f);
        }
}

TEST_F(ViewServerTest, CloudRowsOfAShortLineEndInNaN)
{
    Open(SensorAddress(11));
    std::string bytes;
    ASSERT_TRUE(WaitUntil([&] {
        bytes = Get("/api/cloud?after=0").second;
        return bytes.size() > kRowsHeaderBytes && Read<uint32_t>(bytes, 16) > 0;
    }));
    const size_t at = kRowsHeaderBytes;
    // Cells 0 to 119 hold the 120 points and the rest are NaN, which cannot be taken for a point
    // at 0. The last cell is checked in its height, the one before in its x.
    EXPECT_TRUE(std::isfinite(Read<float>(bytes, at + (kPoints - 1) * 8)));
    EXPECT_TRUE(std::isnan(Read<float>(bytes, at + kPoints * 8))) << "no point past the line's";
    EXPECT_TRUE(std::isnan(Read<float>(bytes, at + (CViewStream::kCloudPoints - 1) * 8 + 4)));
}

TEST_F(ViewServerTest, ParametersUseTheCommandLinesNamesChecksAndTexts)
{
    Open(SensorAddress(6));
    const auto all = Get("/api/parameters");
    ASSERT_EQ(all.first, 200);
    // Walks the command line's own table, so a parameter added there but absent from the reply
    // makes this fail.
    for (const SParameter& parameter : ParameterTable())
        EXPECT_NE(all.second.find(std::string("\"name\":\"") + parameter.name + "\""), std::string::npos)
            << parameter.name;

    // The expected error is made by the command line's own parser instead of being written out, so
    // a change of its wording cannot part the two unnoticed.
    std::vector<double> values;
    std::string parseError;
    ASSERT_FALSE(ParseParameterValue(*FindParameter("gap"), "fast", values, parseError));
    const struct
    {
        const char* name;
        const char* value;
        int status;
        std::string text; // the reply's value or error
    } cases[] = {
        {"gap", "7", 200, "7"},
        {"gap", "fast", 400, parseError},
        {"no-such", "1", 404, "no parameter named \"no-such\""},
    };
    for (const auto& c : cases)
    {
        const auto reply = Change(std::string("/api/parameters/") + c.name, c.value);
        EXPECT_EQ(reply.first, c.status) << c.name << " " << c.value << ": " << reply.second;
        // A reply with status 200 holds the value read back; the others hold an error text
        // instead.
        EXPECT_EQ(JsonValue(reply.second, c.status == 200 ? "value" : "error"), c.text) << reply.second;
    }
    // The two refused requests came after the 7 and must have left it alone.
    EXPECT_EQ(JsonValue(Get("/api/parameters/gap").second, "value"), "7") << "read back from the sensor";
    // A parameter that can be written but not read answers 409, which tells it apart from the 404
    // of an unknown name.
    const auto writeOnly = Get("/api/parameters/acc");
    EXPECT_EQ(writeOnly.first, 409);
    EXPECT_EQ(JsonValue(writeOnly.second, "error"), "parameter acc can only be set");

}

TEST_F(ViewServerTest, ParametersReadBeforeTheStreamShowWhileItRunsAndChangesPauseIt)
{
    Open(SensorAddress(12));
    ASSERT_TRUE(WaitUntil([&] { return Frames() > 0; }));
    // The sensor refuses most reads while it streams: each row shows the value read before.
    const auto all = Get("/api/parameters");
    ASSERT_EQ(all.first, 200);
    EXPECT_EQ(all.second.find("\"error\""), std::string::npos) << all.second;
    EXPECT_NE(all.second.find("\"kept\":true"), std::string::npos) << all.second;
    const std::string rate = Get("/api/parameters/frame-rate").second;
    EXPECT_EQ(JsonValue(rate, "kept"), "true") << rate;
    EXPECT_EQ(JsonValue(rate, "readAt").size(), 8u) << "HH:MM:SS: " << rate;
    const std::string before = JsonValue(rate, "value");
    // This value was read by ReadAll in Open, before the stream started; an empty one would mean
    // that nothing had been kept.
    ASSERT_FALSE(before.empty()) << rate;

    // A change it refuses while streaming is made with the stream stopped for it, and said so.
    const auto set = Change("/api/parameters/frame-rate", "25");
    ASSERT_EQ(set.first, 200) << set.second;
    EXPECT_EQ(JsonValue(set.second, "value"), "25") << "read back while stopped: " << set.second;
    // The pause interrupts the frames, so the reply has to tell the user about it.
    EXPECT_NE(JsonValue(set.second, "note").find("the stream was stopped, frame-rate set and the stream started again"),
              std::string::npos)
        << set.second;
    EXPECT_TRUE(m_stream->IsStreaming());
    // Taken after the change has returned, so a higher count later can only come from frames of
    // the restarted stream.
    const uint64_t frames = Frames();
    EXPECT_TRUE(WaitUntil([&] { return Frames() > frames; })) << "frames come again";
    // The stream runs again, so this is the kept value, which has to be the one just set and not
    // the one from before the stream.
    EXPECT_EQ(JsonValue(Get("/api/parameters/frame-rate").second, "value"), "25");
    // A change the sensor takes while streaming needs no pause and says nothing.
    const auto gap = Change("/api/parameters/gap", "5");
    EXPECT_EQ(gap.first, 200);
    EXPECT_EQ(JsonValue(gap.second, "note"), "");

    // Stopped, the value comes from the sensor itself.
    ASSERT_EQ(Change("/api/stream/stop").first, 200);
    const std::string stopped = Get("/api/parameters/frame-rate").second;
    EXPECT_EQ(JsonValue(stopped, "value"), "25") << stopped;
    // The reply has no kept mark, as the value was read from the sensor for this request.
    EXPECT_EQ(JsonValue(stopped, "kept"), "") << stopped;
    // Stopped, a refused value is refused without a pause.
    const auto wrong = Change("/api/parameters/frame-rate", "0");
    // With the stream already stopped there is nothing to pause, so a refusal leaves no note about
    // stopping and starting.
    EXPECT_EQ(JsonValue(wrong.second, "note"), "") << wrong.second;
}

TEST_F(ViewServerTest, StreamStopsStartsAndComesBackAfterACutConnection)
{
    Open(SensorAddress(7), 0.4);
    ASSERT_TRUE(WaitUntil([&] { return Frames() > 0; }));
    const auto stopped = Change("/api/stream/stop");
    ASSERT_EQ(stopped.first, 200) << stopped.second;
    EXPECT_EQ(JsonValue(stopped.second, "state"), "stopped");
    const auto started = Change("/api/stream/start");
    // A start after a stop must work even though the emulator may cut the connection around the
    // same moment.
    ASSERT_EQ(started.first, 200) << started.second;
    EXPECT_EQ(JsonValue(started.second, "streaming"), "true");

    // The emulator cuts the connection every 0.4 s; the viewer restores the stream and
    // frames keep coming.
    ASSERT_TRUE(WaitUntil([&] { return std::stoull("0" + JsonValue(Get("/api/health").second, "reconnects")) >= 2; }))
        << Get("/api/health").second;
    // At least two reconnects have happened by now; ten more frames show that the stream delivers
    // after them, and not merely that it was reopened.
    const uint64_t before = Frames();
    EXPECT_TRUE(WaitUntil([&] { return Frames() > before + 10; })) << Get("/api/health").second;
    // The device's own counters come with the viewer's: it cannot show more than came.
    const std::string health = Get("/api/health").second;
    // Both counters come from one reply. Read with two requests, frames arriving in between could
    // upset the comparison.
    EXPECT_GE(std::stoull("0" + JsonValue(health, "received")), std::stoull("0" + JsonValue(health, "frames")))
        << health;
}

TEST_F(ViewServerTest, DownloadsAreTheKeptFramesAsPlyAndTheRangeImageAsPng)
{
    Open(SensorAddress(8));
    // Five frames cover both downloads: three for the points and at least five rows for the image.
    ASSERT_TRUE(WaitUntil([&] { return Frames() >= 5; }));
    const httplib::Result ply = m_client->Get("/api/points.ply?frames=3");
    ASSERT_TRUE(ply);
    ASSERT_EQ(ply->status, 200) << ply->body;
    EXPECT_NE(ply->get_header_value("Content-Disposition").find("points.ply"), std::string::npos);
    EXPECT_EQ(ply->body.compare(0, 4, "ply\n"), 0);
    // Three frames of 120 points make 360 vertices, with no point left out or sent twice.
    EXPECT_NE(ply->body.find("element vertex " + std::to_string(3 * kPoints) + "\n"), std::string::npos);
    // "3x" must fail as a whole; a parser that stops at the first wrong character would take it as
    // 3.
    for (const char* wrong : {"abc", "-1", "3x"})
        EXPECT_EQ(Get(std::string("/api/points.ply?frames=") + wrong).first, 400) << wrong;

    const std::string png = Get("/api/range.png").second;
    // Signature, chunk length and chunk type take 16 bytes; width and height follow at 16 and 20,
    // so 24 bytes are needed.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // PNG stores numbers with the high byte first, hence the swap. The download has one column for
    // each of the 120 points, unlike the range rows, which are spread over a fixed number of
    // columns.
    EXPECT_EQ(__builtin_bswap32(Read<uint32_t>(png, 16)), kPoints) << "one column per point";
    EXPECT_GE(__builtin_bswap32(Read<uint32_t>(png, 20)), 5u) << "one row per frame";
}
} // namespace

// The slow requests never become complete, so a server that gave each of them a thread until its
// end would have none left. Ordinary requests made meanwhile must all be answered.
TEST_F(ViewServerTest, SixtySlowClientsDoNotKeepThePageAndItsEndpointsFromAnswering)
{
    Open(SensorAddress(10));
    const int port = m_server->GetPort();
    // Ends inside a header's value, with no line end, so each further byte merely lengthens that
    // value and the request stays unfinished.
    const std::string head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
    // Each sends one byte a second and comes back at once when it is cut; for 8 s at most.
    constexpr int kSlowClients = 60;
    std::vector<std::unique_ptr<CRawClient>> slow;
    for (int i = 0; i < kSlowClients; ++i)
    {
        slow.emplace_back(new CRawClient);
        ASSERT_TRUE(slow.back()->Connect(port));
        ASSERT_TRUE(slow.back()->Send(head));
    }
    // Shared by both threads, hence atomic. From the start of the thread until the join the slow
    // clients belong to that thread alone.
    std::atomic<bool> done{false};
    // Nothing between here and the join may leave the test early, as ASSERT does: destroying a
    // thread that is still joinable ends the process.
    std::thread trickle([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        for (int tick = 0; !done && std::chrono::steady_clock::now() < end; ++tick)
        {
            // A byte goes out at every tenth tick of 100 ms, that is once a second, while done is
            // looked at ten times as often so that the join does not wait long.
            if (tick % 10 == 0)
                for (auto& client : slow)
                    if (!client->Send("a"))
                        client->Connect(port) && client->Send(head);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Gives the slow clients time to occupy the server before the first probe.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int asked = 0;
    int answered = 0;
    for (int probe = 0; probe < 6; ++probe)
    {
        for (const char* path : {"/", "/api/health", "/api/parameters/gap"})
        {
            // A new client for each probe has to get a new connection accepted; one kept open from
            // an earlier probe would not compete with the slow clients.
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(2);
            client.set_read_timeout(3);
            const httplib::Result result = client.Get(path);
            ++asked;
            // Adds 1 for a reply with status 200 and 0 for a timeout or another status, so all 18
            // probes have to succeed.
            answered += result && result->status == 200;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    done = true;
    trickle.join();
    EXPECT_EQ(answered, asked);
}

// A bounded server answering "ok" at "/" and kBigReplyBytes at "/big", on a port of
// 127.0.0.1 and a thread of its own.
class CTestHttpServer
{
public:
    static constexpr size_t kBigReplyBytes = 64u << 20;
    explicit CTestHttpServer(const SViewConnectionLimits& limits) : m_server(limits)
    {
        m_server.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
        m_server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(kBigReplyBytes, 'b'), "text/plain");
        });
        // Binding here, before the thread starts, makes the port known when the constructor
        // returns. After a failure no thread is started, which is why tests check Port() first.
        m_port = m_server.Bind("127.0.0.1", 0);
        if (m_port > 0)
            m_serving = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~CTestHttpServer() { Stop(); }
    // Runs twice when a test calls it before the destructor does; after the first join the thread
    // is no longer joinable. The server has to be stopped before the join, because the thread
    // returns only when listening ends.
    void Stop()
    {
        m_server.Stop();
        if (m_serving.joinable())
            m_serving.join();
    }
    int Port() const { return m_port; }
    const CViewHttpServer& Server() const { return m_server; }

private:
    // Declared before the thread that uses it, so it is destroyed after it.
    CViewHttpServer m_server;
    int m_port = 0;
    std::thread m_serving;
};

TEST(ViewHttpServer, ARequestThatKeepsComingIsCutAtItsTimeLimit)
{
    SViewConnectionLimits limits;
    // A line arrives about every 100 ms, so no single pause is long; the limit on the whole
    // request has to end it, after roughly ten of the hundred lines.
    limits.requestTime = std::chrono::milliseconds(1000);
    CTestHttpServer server(limits);
    ASSERT_GT(server.Port(), 0);
    // A line of the head every 100 ms, for 10 s at most.
    CRawClient trickling;
    ASSERT_TRUE(trickling.Connect(server.Port()));
    bool cut = !trickling.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Ended also sets the pace, waiting up to 100 ms before the next line. Either a failed send or
    // an end seen by reading counts as the cut.
    for (int line = 0; line < 100 && !cut; ++line)
        cut = !trickling.Send("X-Line: 1\r\n") || trickling.Ended(std::chrono::milliseconds(100));
    EXPECT_TRUE(cut) << "a head trickling for 10 s was still read";
}

TEST(ViewHttpServer, AReplyNotTakenIsCutAndFreesItsThread)
{
    SViewConnectionLimits limits;
    limits.stallTime = std::chrono::milliseconds(300);
    limits.writeTime = std::chrono::milliseconds(1000);
    // Far longer than the test, so the idle limit cannot be what ends the stalled connection.
    limits.idleTime = std::chrono::seconds(60);
    // With a single thread, the second client gets its answer only if the stalled reply has let go
    // of it.
    limits.threads = 1;
    CTestHttpServer server(limits);
    ASSERT_GT(server.Port(), 0);
    // Asks for a reply far larger than the sockets' buffers and reads none of it for 2 s.
    CRawClient stalled;
    ASSERT_TRUE(stalled.Connect(server.Port()));
    ASSERT_TRUE(stalled.Send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Longer than both the stall limit of 300 ms and the write limit of 1000 ms, so the cut is due
    // before the next client asks.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The one thread serves the next client.
    CRawClient next;
    ASSERT_TRUE(next.Connect(server.Port()));
    ASSERT_TRUE(next.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    size_t bytes = 0;
    EXPECT_EQ(CRawClient::Status(next.Reply(bytes)), 200);
    // The stalled client's connection was ended, its reply cut short (a whole reply would
    // leave it open, waiting a minute for the next request).
    EXPECT_TRUE(stalled.Ended(std::chrono::seconds(5)));
}

TEST(ViewHttpServer, OnlySoManyConnectionsAreReadAtOnceAndStoppingCutsThem)
{
    // Stalled heads would hold every thread for a minute without the cap.
    SViewConnectionLimits limits;
    // Far longer than the test, so connections ended before Stop are cut by the cap and not by the
    // time limit.
    limits.requestTime = std::chrono::seconds(60);
    // Twelve stalled heads exceed both the cap of 4 and the 8 threads. With at most 4 being read,
    // threads remain for the complete request.
    limits.maxReading = 4;
    limits.threads = 8;
    CTestHttpServer server(limits);
    ASSERT_GT(server.Port(), 0);
    std::vector<std::unique_ptr<CRawClient>> stalled;
    for (int i = 0; i < 12; ++i)
    {
        stalled.emplace_back(new CRawClient);
        ASSERT_TRUE(stalled.back()->Connect(server.Port()));
        // The head stops in the middle of its Host line, so the server keeps waiting for the rest.
        ASSERT_TRUE(stalled.back()->Send("GET / HTTP/1.1\r\nHost: 1"));
    }
    CRawClient whole;
    ASSERT_TRUE(whole.Connect(server.Port()));
    ASSERT_TRUE(whole.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    size_t bytes = 0;
    EXPECT_EQ(CRawClient::Status(whole.Reply(bytes)), 200);
    EXPECT_GE(server.Server().GetCutConnections(), 1u);
    int ended = 0;
    for (auto& client : stalled)
        ended += client->Ended(std::chrono::milliseconds(20));
    EXPECT_GE(ended, 1);
    // Stop ends the four still read instead of waiting their minute.
    server.Stop();
    // A client already seen as ended reports it again, because recv on a finished connection keeps
    // returning no data. So all twelve can be asked, whether the cap or Stop ended them.
    for (auto& client : stalled)
        EXPECT_TRUE(client->Ended(std::chrono::seconds(5)));
}

TEST_F(ViewServerTest, BodiesOverTheLimitAreRefusedWhateverTheirFramingAndNeverEchoedWhole)
{
    Open(SensorAddress(11));
    const int port = m_server->GetPort();
    // Carries the right host and token, so the body's size is what gets a request refused. The
    // closing blank line is left out because each case first adds its own framing header.
    const std::string head = "POST /api/parameters/gap HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\n" + CViewAccess::kTokenHeader + ": " + m_token + "\r\n";
    // A chunk is its length in hexadecimal, a line end, the bytes and a line end: 16384 bytes
    // start with 4000. A chunk of length 0 ends the body.
    auto chunk = [](const std::string& bytes) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        return size + bytes + "\r\n";
    };
    size_t bytes = 0;
    {
        // Chunks within the limit are one value.
        CRawClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Send(head + "Transfer-Encoding: chunked\r\n\r\n" + chunk("1") + chunk("2") + "0\r\n\r\n"));
        const std::string reply = client.Reply(bytes);
        EXPECT_EQ(CRawClient::Status(reply), 200) << reply;
        EXPECT_NE(reply.find("\"value\":\"12\""), std::string::npos) << reply;
    }
    {
        // 64 MiB in 16 KiB chunks: refused once 4096 bytes are passed; the sender stops at the reply.
        CRawClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Send(head + "Transfer-Encoding: chunked\r\n\r\n"));
        const std::string piece = chunk(std::string(16384, '1'));
        size_t sent = 0;
        // Goes on until a reply is waiting, the connection fails or 64 MiB are sent. Readable with
        // 0 does not wait, so the sender runs at full speed.
        while (sent < (64u << 20) && !client.Readable(std::chrono::milliseconds(0)) && client.Send(piece))
            sent += 16384;
        const std::string reply = client.Reply(bytes);
        EXPECT_EQ(CRawClient::Status(reply), 413) << reply.substr(0, 300);
        EXPECT_LT(bytes, 1024u);
        // More than the 4096 allowed bytes can leave the sender, because the socket buffers take
        // them before the refusal arrives; 8 MiB leaves room for that.
        EXPECT_LT(sent, 8u << 20) << "the server went on reading";
        // The connection cannot be used again: the unread rest of the body would be taken for the
        // next request.
        EXPECT_TRUE(client.Ended(std::chrono::seconds(5))) << "the rest of the body is never read";
    }
    {
        // 4097 bytes in small chunks, and 4097 by length.
        CRawClient chunked;
        ASSERT_TRUE(chunked.Connect(port));
        std::string body = head + "Transfer-Encoding: chunked\r\n\r\n";
        // Forty chunks of 100 bytes and a last one of 97 make 4097, one over the limit, though no
        // single chunk comes near it. The chunks have to be added up to notice.
        for (int i = 0; i < 4097; i += 100)
            body += chunk(std::string(std::min(100, 4097 - i), '1'));
        ASSERT_TRUE(chunked.Send(body + "0\r\n\r\n"));
        EXPECT_EQ(CRawClient::Status(chunked.Reply(bytes)), 413);
        CRawClient sized;
        ASSERT_TRUE(sized.Connect(port));
        // The result of Send is ignored, since the server may refuse on the announced length and
        // close before it has taken the body.
        sized.Send(head + "Content-Length: 4097\r\n\r\n" + std::string(4097, '1'));
        EXPECT_EQ(CRawClient::Status(sized.Reply(bytes)), 413);
    }
    {
        // A body for no route is bounded too: a chunked 1 MiB one ends the connection.
        CRawClient client;
        ASSERT_TRUE(client.Connect(port));
        std::string other = head;
        // The 14 characters of parameters/gap give way to a path without a route; host, token and
        // the other headers stay as they are.
        other.replace(other.find("parameters/gap"), 14, "no-such-route");
        client.Send(other + "Transfer-Encoding: chunked\r\n\r\n");
        const std::string piece = chunk(std::string(16384, '1'));
        for (int i = 0; i < 64 && !client.Readable(std::chrono::milliseconds(0)) && client.Send(piece); ++i)
        {
        }
        const std::string reply = client.Reply(bytes);
        // Either an unknown path or an oversized body is a fitting answer, so any 4xx status
        // passes.
        EXPECT_EQ(CRawClient::Status(reply) / 100, 4) << reply.substr(0, 300);
        EXPECT_LT(bytes, 1024u);
        EXPECT_TRUE(client.Ended(std::chrono::seconds(5)));
    }
    // A wrong value within the limit is quoted short and printable.
    const auto refused = Change("/api/parameters/gap", std::string(4000, '9') + "\x1b[2J");
    // The body has 4000 + 4 = 4004 bytes, within the 4096 allowed, so it is refused as a value
    // with 400 and not as too large with 413.
    EXPECT_EQ(refused.first, 400);
    EXPECT_LT(refused.second.size(), 300u) << refused.second.substr(0, 300);
    EXPECT_EQ(refused.second.find('\x1b'), std::string::npos);
    // 12 was set by the two small chunks at the start, the one accepted change in this test.
    EXPECT_EQ(JsonValue(Get("/api/parameters/gap").second, "value"), "12") << "nothing refused was applied";
}
