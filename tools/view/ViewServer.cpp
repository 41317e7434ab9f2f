/*
 * Serves the viewer's page and its JSON, binary, image and download endpoints over HTTP. Start
 * binds the port, makes the access check from it, registers the routes and only then starts the
 * listening thread; Stop ends the server and joins that thread. A request first passes the
 * pre-routing check of Host and token, then its route's handler, which asks the stream, the
 * parameters or the stored sensor description and builds the reply. Handlers run on the server's
 * threads, so the cached JPEG and the time of the last cloud reply each have a lock of their own.
 */
#include "tools/view/ViewServer.h"

#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/host/OptionValues.h"
#include "tools/host/ParameterTable.h"
#include "tools/host/ResultText.h"
#include "tools/host/ResultTree.h"
#include "tools/host/SensorVersions.h"
#include "tools/view/ViewHttpServer.h"
#include "tools/view/ViewPage.h"

namespace
{
using httplib::Request;
using httplib::Response;

// JPEG quality of the left image sent to the page.
constexpr int kImageQuality = 80;
// Format versions of the binary profile and row replies.
constexpr uint32_t kProfileVersion = 1;
// Shared by the range and the cloud replies, which RowsReply builds in one layout: a change for
// either one changes both.
constexpr uint32_t kRowsVersion = 2;

// Little-endian appends for the binary replies.
void Append(std::string& out, uint64_t value, int bytes)
{
    // Shifting makes the order independent of the host's own: 0x1234 in 4 bytes goes out as 34 12
    // 00 00. bytes may be at most 8, since a larger shift of a 64-bit value is undefined.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void Append32(std::string& out, uint32_t value)
{
    Append(out, value, 4);
}
void Append64(std::string& out, uint64_t value)
{
    Append(out, value, 8);
}
void AppendFloats(std::string& out, const std::vector<float>& values)
{
    for (float value : values)
    {
        uint32_t bits = 0;
        // Copying the bytes gets at the float's bit pattern without breaking the aliasing rules;
        // 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
        std::memcpy(&bits, &value, sizeof bits);
        Append32(out, bits);
    }
}

// A reply of live rows: magic, format version, first row's number, row count, cells per
// row, rows the viewer keeps, scan step (mm per row) as float32, then the rows' floats; all
// little-endian.
std::string RowsReply(const char* magic, uint64_t first, uint32_t rows, uint32_t cells, size_t kept, double scanStep,
                      const std::vector<float>& values)
{
    // The magic goes out without its NUL and must be four characters, so that the header comes to
    // 4 + 4 + 8 + 4 + 4 + 4 + 4 = 32 bytes and the floats after it start at a multiple of four.
    std::string bytes = magic;
    Append32(bytes, kRowsVersion);
    Append64(bytes, first);
    Append32(bytes, rows);
    Append32(bytes, cells);
    Append32(bytes, static_cast<uint32_t>(kept));
    AppendFloats(bytes, {static_cast<float>(scanStep)});
    AppendFloats(bytes, values);
    return bytes;
}

// A fixed-size text field of a record, up to its first NUL.
template <size_t N>
std::string Field(const char (&text)[N])
{
    // A field filled to its last byte has no NUL, so the search is bounded by the array's size;
    // the text is then all N bytes.
    return std::string(text, strnlen(text, N));
}

void ReplyJson(Response& response, const JsonObject& json, int status = 200)
{
    response.status = status;
    response.set_content(JsonText(json), "application/json");
}

void ReplyError(Response& response, int status, const std::string& message)
{
    ReplyJson(response, JsonObject{{"error", message}}, status);
}

// Reads a whole file written by one of the CLI's writers, then removes it.
bool TakeFile(const std::string& path, std::string& bytes)
{
    // The file is removed whether or not it could be read, so the caller has nothing left to clean
    // up. A file that cannot be opened leaves the stream failed, which is what the result reports.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    std::remove(path.c_str());
    return static_cast<bool>(in);
}

// A new empty temporary file ending in suffix; empty when none can be made.
std::string TempFile(const std::string& suffix)
{
    const char* folder = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both mean /tmp. mkstemps needs the six X's directly before the
    // suffix and overwrites them in place, which is why it gets the string's own buffer and the
    // suffix length.
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/tavix-view-XXXXXX" + suffix;
    const int fd = mkstemps(&pattern[0], static_cast<int>(suffix.size()));
    if (fd < 0)
        return std::string();
    // Only the descriptor is given up; the empty file stays, which keeps the name taken until a
    // writer opens it by path. Whoever gets the path must remove the file.
    close(fd);
    return pattern;
}

// Runs a writer of the CLI into a temporary file and sends the file as a download.
template <typename Writer>
void ReplyDownload(Response& response, const std::string& suffix, const char* type, const char* name,
                   const Writer& write)
{
    // The file lives only within this call: a failed write removes it here, and after a good one
    // TakeFile does. A writer that fails is answered with 409 and its own message, while a file
    // that cannot be read back is a 500.
    const std::string path = TempFile(suffix);
    // This text is sent only when no path could be made; otherwise the writer gets the string to
    // put its own message in.
    std::string error = "cannot create a temporary file";
    std::string bytes;
    if (path.empty() || !write(path, error))
    {
        if (!path.empty())
            std::remove(path.c_str());
        ReplyError(response, 409, error);
        return;
    }
    if (!TakeFile(path, bytes))
    {
        ReplyError(response, 500, "cannot read the temporary file back");
        return;
    }
    response.set_header("Content-Disposition", std::string("attachment; filename=\"") + name + "\"");
    response.set_content(bytes, type);
}

// The row that name reads (or, writing, sets); null with the refusal replied when there
// is none or it cannot be read (set).
const SParameter* FindOrRefuse(const std::string& name, bool writing, Response& response)
{
    // An unknown name gives 404, and a row without the needed get or set gives 409. On null the
    // reply is already complete, so callers return without touching it.
    const SParameter* parameter = FindParameter(name);
    if (!parameter)
        ReplyError(response, 404, "no parameter named \"" + name + "\"");
    else if (!(writing ? static_cast<bool>(parameter->set) : static_cast<bool>(parameter->get)))
        ReplyError(response, 409,
                   std::string("parameter ") + parameter->name + (writing ? " can only be read" : " can only be set"));
    else
        return parameter;
    return nullptr;
}

JsonObject HealthJson(const SViewHealth& health, bool streaming)
{
    const struct
    {
        const char* key;
        uint64_t value;
    } counts[] = {{"frames", health.frames},         {"pointsPerFrame", health.pointsPerFrame},
                  {"sensorReports", health.sensorReports}, {"received", health.received},
                  {"missedFrames", health.missedFrames}, {"dropped", health.dropped},
                  {"undecoded", health.undecoded},     {"reconnects", health.reconnects},
                  {"queueDepth", health.queueDepth}};
    JsonObject json = JsonObject::object();
    json["state"] = health.state;
    json["streaming"] = streaming;
    json["error"] = health.lastError;
    json["rate"] = JsonNumber(health.rate);
    json["meanGapMs"] = JsonNumber(health.meanGapMs);
    json["maxGapMs"] = JsonNumber(health.maxGapMs);
    for (const auto& count : counts)
        json[count.key] = count.value;
    return json;
}
} // namespace

// Opens no port yet: the routes need the access check, and that needs the port, so both wait for
// Start.
CViewServer::CViewServer(IKtTavixDevice* device, CViewStream& stream, CViewParameters& parameters,
                         const SViewSensor& sensor)
    : m_device(device), m_stream(stream), m_parameters(parameters), m_sensor(sensor), m_server(new CViewHttpServer)
{
}

CViewServer::~CViewServer()
{
    // The thread must be joined before the members its handlers use are destroyed, and destroying
    // a std::thread that is still joinable would end the program.
    Stop();
}

bool CViewServer::Start(const std::string& address, int port, std::string& error, const std::string& token)
{
    // Bind returns the port really taken, which differs from the one asked for when that is 0. The
    // access check and GetUrl both need the real one.
    m_port = m_server->Bind(address, port);
    if (m_port <= 0)
    {
        error = "cannot listen on " + address + ":" + std::to_string(port);
        return false;
    }
    m_address = address;
    m_access.reset(token.empty() ? new CViewAccess(m_port) : new CViewAccess(m_port, token));
    // The routes come after m_access is set, because _Routes takes a reference to the object it
    // holds, and before the thread starts, because the server's handlers must not change while it
    // listens.
    _Routes();
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void CViewServer::Stop()
{
    // Not joinable means that Start never got as far as the thread, or that an earlier Stop has
    // already joined it; both make this a no-op, so the destructor may call it again.
    if (!m_thread.joinable())
        return;
    m_server->Stop();
    m_thread.join();
}

std::string CViewServer::GetUrl() const
{
    const std::string host = m_address == "0.0.0.0" ? "127.0.0.1" : m_address;
    return "http://" + host + ":" + std::to_string(m_port) + "/#token=" + m_access->GetToken();
}

void CViewServer::_Routes()
{
    CViewHttpServer& server = *m_server;
    const CViewAccess& access = *m_access;

    // Every request: a Host that names this server; every POST: the token.
    server.set_pre_routing_handler([&access](const Request& request, Response& response) {
        // Set before the checks, so that refusals are not cached either.
        response.set_header("Cache-Control", "no-store");
        // Exactly one Host header is wanted: none, or two that might disagree, is refused before
        // any value is looked at. The check keeps a foreign name that resolves to this machine
        // from reaching the endpoints through a browser.
        if (request.get_header_value_count("Host") != 1 || !access.IsAllowedHost(request.get_header_value("Host")))
        {
            ReplyError(response, 403, "the Host header names no address of this viewer");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Stated as all methods but GET and HEAD, so a route added later for another changing
        // method needs the token without further work. It also means that a GET route must not
        // change the sensor or the stream.
        if (request.method != "GET" && request.method != "HEAD" &&
            !access.IsToken(request.get_header_value(CViewAccess::kTokenHeader)))
        {
            ReplyError(response, 403, "changes need the token printed with the viewer's address");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (const char* path : {"/", "/view.js", "/view3d.js", "/view.css", "/three.min.js", "/OrbitControls.js"})
        server.Get(path, [](const Request& request, Response& response) {
            const SViewFile* file = FindViewFile(request.path);
            // Scripts and styles load only from this server, so inline ones do not run; images may
            // also be blobs the page makes itself. No other page can put this one in a frame.
            response.set_header("Content-Security-Policy",
                                "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'");
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_content(reinterpret_cast<const char*>(file->data), file->size, file->contentType);
        });

    server.Get("/api/device", [this](const Request&, Response& response) {
        // Answers from the description and versions handed to the constructor, without asking the
        // sensor, so it works the same while streaming.
        const SKtNLTavixDeviceInfoEx& info = m_sensor.description;
        JsonObject json = JsonObject::object();
        json["name"] = Field(info.name);
        json["address"] = Field(info.ip);
        json["mac"] = Field(info.mac);
        json["guid"] = Field(info.guid);
        json["deviceId"] = Field(info.deviceId);
        json["protocolVersion"] = info.protocolVersion;
        json["hardwareFlags"] = info.hardwareFlags;
        json["resolution"] = {info.resolution.width, info.resolution.height};
        json["discovered"] = m_sensor.discovered;
        JsonObject versions = JsonObject::object();
        // When the versions could not be read, "versions" is still there as an empty object and
        // "versionError" says why, so the page can go through it in either case.
        if (m_sensor.versionResult == KT_OK)
            for (const SVersionEntry& entry : ReportedVersions(m_sensor.version))
                versions[entry.viewKey] = entry.text;
        json["versions"] = std::move(versions);
        json["description"] = Field(info.version);
        if (m_sensor.versionResult != KT_OK)
            json["versionError"] = "reading the versions failed: " + ResultText(m_sensor.versionResult);
        ReplyJson(response, json);
    });

    server.Get("/api/health", [this](const Request&, Response& response) {
        ReplyJson(response, HealthJson(m_stream.GetHealth(), m_stream.IsStreaming()));
    });

    const struct
    {
        const char* path;
        int (CViewStream::*run)();
        const char* what;
    } controls[] = {{"/api/stream/start", &CViewStream::Start, "starting the stream"},
                    {"/api/stream/stop", &CViewStream::Stop, "stopping the stream"}};
    for (const auto& control : controls)
        server.BodyPost(control.path, [this, control](const Request&, const std::string&, Response& response) {
            // Calls Start or Stop through the member pointer. A failure is 502, as the refusal
            // comes from behind this server; success returns the health as it is after the change,
            // in the form /api/health gives.
            const int result = (m_stream.*control.run)();
            if (result != KT_OK)
                return ReplyError(response, 502, std::string(control.what) + " failed: " + ResultText(result));
            ReplyJson(response, HealthJson(m_stream.GetHealth(), m_stream.IsStreaming()));
        });

    server.Get("/api/parameters", [this](const Request&, Response& response) {
        JsonObject list = JsonObject::array();
        // Each readable row costs a device read; one that fails carries its own "error" or kept
        // value, so the list still comes whole with status 200.
        for (const SParameter& parameter : ParameterTable())
            list.push_back(m_parameters.Json(parameter));
        ReplyJson(response, list);
    });
    // The pattern has to match the whole path, so the plain list route above is not caught here.
    // The group takes lower-case letters, digits and hyphens only; a name with anything else
    // matches no route.
    server.Get(R"(/api/parameters/([a-z0-9-]+))", [this](const Request& request, Response& response) {
        if (const SParameter* parameter = FindOrRefuse(request.matches[1], false, response))
            ReplyJson(response, m_parameters.Json(*parameter));
    });
    server.BodyPost(R"(/api/parameters/([a-z0-9-]+))", [this](const Request& request, const std::string& body,
                                                              Response& response) {
        const SParameter* parameter = FindOrRefuse(request.matches[1], true, response);
        if (!parameter)
            return;
        std::vector<double> values;
        std::string error;
        // The text is checked against the row before the device is touched, so a malformed value
        // is a 400 and never interrupts the stream.
        if (!ParseParameterValue(*parameter, body, values, error))
            return ReplyError(response, 400, error);
        std::string note;
        const int result = m_parameters.Set(*parameter, values, m_stream, note);
        // After a successful set the row is read again, so the reply shows what the sensor now
        // holds rather than what was sent. If it streams and refuses the read, Json gives the
        // value kept during the pause.
        JsonObject json = result == KT_OK ? m_parameters.Json(*parameter)
                                          : JsonObject{{"error", std::string("setting ") + parameter->name +
                                                                     " failed: " + ResultText(result)}};
        // Added on failure too: the stream may have been stopped for a set that was then refused,
        // and the page should hear of it.
        if (!note.empty())
            json["note"] = note;
        ReplyJson(response, json, result == KT_OK ? 200 : 502);
    });

    // The newest sampled profile: a 56-byte header, then x, y, z of each point, then (flag
    // bit 0) the points' u, v in the left camera frame; all little-endian.
    server.Get("/api/profile", [this](const Request&, Response& response) {
        SViewProfile profile;
        m_stream.TakeProfile(profile);
        // points holds three floats a point and left two, so 30 floats make 10 points and left
        // must then hold 20. With any other size, bit 0 stays clear and the positions are left
        // out, so a reader never pairs them with the wrong points.
        const uint32_t count = static_cast<uint32_t>(profile.points.size() / 3);
        const bool positions = !profile.left.empty() && profile.left.size() == static_cast<size_t>(count) * 2;
        std::string bytes = "KTVP";
        Append32(bytes, kProfileVersion);
        Append64(bytes, profile.sequence);
        Append64(bytes, profile.frameIndex);
        Append64(bytes, profile.timeStamp);
        Append32(bytes, count);
        // Bit 1 says that the sample has a left image, which the page can fetch from /api/left.jpg
        // by this sequence; with both parts present the flags are 3.
        Append32(bytes, (positions ? 1u : 0u) | (profile.leftImage ? 2u : 0u));
        const SKtNL2DPoint origin = profile.leftImage ? profile.leftImage->GetOrigin() : SKtNL2DPoint{0, 0};
        // A negative coordinate goes out in two's complement, so a reader must take these two as
        // signed.
        Append32(bytes, static_cast<uint32_t>(origin.x));
        Append32(bytes, static_cast<uint32_t>(origin.y));
        Append32(bytes, profile.leftImage ? profile.leftImage->GetWidth() : 0);
        Append32(bytes, profile.leftImage ? profile.leftImage->GetHeight() : 0);
        AppendFloats(bytes, profile.points);
        if (positions)
            AppendFloats(bytes, profile.left);
        // Pairs with TakeProfile and must come after the last use of leftImage, whose origin and
        // size were read for the header.
        CViewStream::Release(profile);
        response.set_content(bytes, "application/octet-stream");
    });

    // The left image of one sample, as JPEG.
    server.Get("/api/left.jpg", [this](const Request& request, Response& response) {
        // A missing or non-numeric parameter parses as 0, which is never answered from the cache
        // below.
        const uint64_t sequence = std::strtoull(request.get_param_value("sequence").c_str(), nullptr, 10);
        // Held through the encoding, so that several pages asking for the same sample wait for one
        // JPEG instead of each making their own.
        std::lock_guard<std::mutex> guard(m_imageLock);
        if (sequence == 0 || sequence != m_imageSequence)
        {
            IKtSurface* image = m_stream.GetImage(sequence);
            if (!image)
                return ReplyError(response, 404, "no image for that sample");
            unsigned char* jpeg = nullptr;
            unsigned long length = 0;
            const bool encoded = KtImageUtils::EncodeJpeg(image, kImageQuality, &jpeg, &length);
            // The image is released before the result is looked at, so that the failure path gives
            // it back too.
            KtSafeRelease(&image);
            if (!encoded)
                return ReplyError(response, 500, "cannot encode the image");
            m_imageJpeg.assign(reinterpret_cast<const char*>(jpeg), length);
            KtImageUtils::FreeEncoded(jpeg);
            // Set only once the JPEG is stored: after a failed lookup or encoding, the cache still
            // holds the earlier sample under its own number.
            m_imageSequence = sequence;
        }
        response.set_content(m_imageJpeg, "image/jpeg");
    });

    // Live range rows after row number "after": a 32-byte header (with the scan step in mm
    // per row), then each row's first and last x and its heights.
    server.Get("/api/range", [this](const Request& request, Response& response) {
        // Without "after" this is 0. A page passes the number of the last row it has, so that only
        // newer rows are sent; a reply with no rows is an ordinary one, with the header alone.
        const uint64_t after = std::strtoull(request.get_param_value("after").c_str(), nullptr, 10);
        std::vector<float> cells;
        uint32_t rows = 0;
        const uint64_t first = m_stream.CopyRangeRows(after, cells, rows);
        response.set_content(RowsReply("KTVR", first, rows, CViewStream::kRangeColumns, CViewStream::kRangeRowsKept,
                                       m_stream.GetConfig().scanStep, cells),
                             "application/octet-stream");
    });

    // The 3D view's cloud rows after row number "after", in the same form with x, z pairs;
    // rows come at most at the display rate (sooner, the reply has none) and at most the
    // kept profiles.
    server.Get("/api/cloud", [this](const Request& request, Response& response) {
        const uint64_t after = std::strtoull(request.get_param_value("after").c_str(), nullptr, 10);
        std::vector<float> cells;
        uint32_t rows = 0;
        uint64_t first = 0;
        {
            const auto now = std::chrono::steady_clock::now();
            const auto period = std::chrono::duration<double>(1.0 / m_stream.GetConfig().displayRate);
            std::lock_guard<std::mutex> guard(m_cloudLock);
            // The time is shared by all clients, so two pages together get rows no faster than
            // one. At a displayRate of 10 the period is 0.1 s, and a request 60 ms after the last
            // filled reply gets a header with no rows and first row 0.
            if (now - m_lastCloud >= period)
            {
                first = m_stream.CopyCloudRows(after, cells, rows);
                // An empty copy does not use up the period, so the next request may try again at
                // once.
                if (rows > 0)
                    m_lastCloud = now;
            }
        }
        response.set_content(RowsReply("KTVC", first, rows, CViewStream::kCloudPoints, m_stream.GetCloudRowsKept(),
                                       m_stream.GetConfig().scanStep, cells),
                             "application/octet-stream");
    });

    server.Get("/api/points.ply", [this](const Request& request, Response& response) {
        // The command line's check and words for a count; absent: every kept frame.
        unsigned long long count = 0;
        // frames must be from 1 to 4294967295, which fits the unsigned int passed on below. As
        // frames=0 is refused, a count of 0 can only mean that the parameter was absent.
        std::string error;
        if (request.has_param("frames") &&
            !ParseWholeNumber(request.get_param_value("frames"), 1, 0xFFFFFFFFull, count, error))
            return ReplyError(response, 400, "frames " + error);
        // The writer runs before ReplyDownload returns, on this request's thread, so the lambda
        // outlives nothing it uses. Its error parameter is the message sent with the 409, not the
        // string declared above.
        ReplyDownload(response, ".ply", "application/octet-stream", "points.ply",
                      [this, count](const std::string& path, std::string& error) {
                          return m_stream.SavePoints(path, static_cast<unsigned int>(count), error);
                      });
    });
    server.Get("/api/range.png", [this](const Request&, Response& response) {
        ReplyDownload(response, ".png", "image/png", "range.png", [this](const std::string& path, std::string& error) {
            return m_stream.SaveRangeImage(path, error);
        });
    });
}
