#include "tools/sim/lib/SimEmulator.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "KtDetectResult.h"

namespace
{
// Raw time stamp ticks per second of each clock variant (0 counts whole seconds).
const double c_ticksPerSecond[] = {1.0, 5e7, 1e6};

// One image pair on request: the request, and the reply packet that carries the pair.
const unsigned int c_imageRequest[3] = {1, 10, 3};
const unsigned int c_imageReply[3] = {1, 10, 4};

// Setter triples the library retries while the sensor answers busy: exposure and the
// detection regions; the frame rate, which it does not retry, shows the other path.
const unsigned int c_busySetters[][3] = {{4, 16, 1}, {2, 3, 1}, {6, 17, 1}};

SSimSceneConfig SceneConfig(const SSimEmulatorConfig& config)
{
    SSimSceneConfig scene;
    scene.pointsPerFrame = config.pointsPerFrame;
    // The helper expects a whole flags word, so the code is moved to bits 4-7: code 1 becomes
    // 0x10.
    scene.resolution = KtResolutionFromHardwareFlags((config.resolutionCode & 0xF) << 4);
    scene.images = config.images;
    scene.marks = config.resultType == eDetectInfraredMark || config.resultType == eDetectInfraredMark19;
    return scene;
}

// Image pairs are sent even when the result stream carries no images.
SSimSceneConfig CaptureSceneConfig(const SSimEmulatorConfig& config)
{
    SSimSceneConfig scene = SceneConfig(config);
    scene.images = true;
    return scene;
}
} // namespace

CSimEmulator::CSimEmulator(const SSimEmulatorConfig& config, IKtSurfacePool* pool)
    : m_config(config), m_pool(pool), m_sensor(config.address), m_scene(SceneConfig(config), pool),
      m_captureScene(CaptureSceneConfig(config), pool)
{
    KtSafeAddRef(m_pool);
    m_sensor.SetMultiClient(!m_config.singleClient);
    SSimDeviceConfig device;
    device.protocolVersion = m_config.protocolVersion;
    device.clockVariant = m_config.clockVariant;
    device.leftROI = m_scene.GetLeftROI();
    device.rightROI = m_scene.GetRightROI();
    std::memcpy(device.qMatrix, m_scene.GetQMatrix(), sizeof device.qMatrix);
    device.fixDisparity = m_scene.GetFixDisparity();
    device.framesPerSecond = m_config.framesPerSecond;
    device.resultType = m_config.resultType;
    device.streamPool = m_config.streamPool;
    const double ticksPerSecond = c_ticksPerSecond[m_config.clockVariant < 3 ? m_config.clockVariant : 0];
    const double ticks = m_config.framesPerSecond > 0 ? ticksPerSecond / m_config.framesPerSecond : 1.0;
    device.ticksPerFrame = ticks < 1.0 ? 1u : static_cast<uint32_t>(ticks + 0.5);
    char deviceId[32];
    std::snprintf(deviceId, sizeof deviceId, "SIM%04u", m_config.number + 1);
    device.versionEntries[4] = deviceId;
    m_device.reset(new CSimDevice(m_sensor, device, &m_scene));
    m_detectCommands.reset(new CSimDetectCommands(m_sensor, m_config.protocolVersion));
    m_capture.reset(new CSimCapture(m_sensor, &m_captureScene, m_config.framesPerSecond));
    SSimStoresConfig stores;
    stores.protocolVersion = m_config.protocolVersion;
    stores.deviceId = deviceId;
    stores.name = Name();
    stores.mac = MACText();
    CSimDevice* streaming = m_device.get();
    m_stores.reset(new CSimStores(m_sensor, stores, [streaming] { return streaming->IsStreaming(); }));
}

std::string CSimEmulator::Name() const
{
    char text[64];
    std::snprintf(text, sizeof text, "tavix-sim-%u", m_config.number + 1);
    return text;
}

std::string CSimEmulator::MACText() const
{
    in_addr parsed{};
    inet_pton(AF_INET, m_config.address.c_str(), &parsed);
    const uint32_t host = ntohl(parsed.s_addr);
    char text[64];
    std::snprintf(text, sizeof text, "02:00:%02x:%02x:%02x:%02x", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF,
                  host & 0xFF);
    return text;
}

// The threads are ended first. Capture and device, which were given pointers to the scenes, are
// then destroyed while those members still exist.
CSimEmulator::~CSimEmulator()
{
    Stop();
    m_capture.reset();
    m_device.reset();
    KtSafeRelease(&m_pool);
}

// Bit 8 is set whatever the configuration says. Resolution code 1 with clock variant 1 gives
// 0x111; the masks keep an oversized value out of its neighbour's bits.
unsigned int CSimEmulator::HardwareFlags() const
{
    return 0x100 | ((m_config.resolutionCode & 0xF) << 4) | (m_config.clockVariant & 0xF);
}

std::string CSimEmulator::BroadcastFor(const std::string& address)
{
    in_addr parsed{};
    // Text that is no IPv4 address gives an empty string, which the discovery configuration takes
    // as binding to any address.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::string();
    const uint32_t host = ntohl(parsed.s_addr);
    // The address is in host order here, so the top byte is the first octet and OR with 0xFF fills
    // the last one: a final octet of 20 becomes 255.
    const uint32_t broadcast = (host >> 24) == 127 ? 0x7FFFFFFFu : (host | 0xFFu);
    in_addr out{};
    out.s_addr = htonl(broadcast);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &out, text, sizeof text);
    return text;
}

bool CSimEmulator::Start(const SimEventSink& sink, std::string& error)
{
    const std::string prefix = m_config.address + ": ";
    m_sensor.SetEventSink([sink, prefix](const std::string& line) { sink(prefix + line); });
    SSimScript defaults;
    defaults.protocolVersion = m_config.protocolVersion;
    m_sensor.SetDefaultScript(defaults);
    m_device->Install();
    m_detectCommands->Install();
    m_capture->Install();
    // A new name or address shows in the discovery answers; a new address takes the
    // command port there for the connections that follow.
    m_stores->Install(
        [this](const std::string& name) {
            if (m_responder)
                m_responder->UpdateIdentity([&name](SSimDiscoveryIdentity& identity) { identity.name = name; });
        },
        [this](const std::string& address) {
            if (m_sensor.MoveListener(address) && m_responder)
                m_responder->UpdateIdentity([&address](SSimDiscoveryIdentity& identity) { identity.ip = address; });
        });
    m_sensor.SetHandler(c_imageRequest[0], c_imageRequest[1], c_imageRequest[2],
                        [this](CSimSensor& sensor, const SSimFrame& request) { _AnswerImage(sensor, request); });
    for (const unsigned int* triple : c_busySetters)
    {
        SSimScript busy;
        busy.busyAnswers = m_config.busyAnswers;
        busy.protocolVersion = m_config.protocolVersion;
        if (m_config.busyAnswers > 0)
            m_sensor.SetScript(triple[0], triple[1], triple[2], busy);
    }
    if (!m_sensor.Start())
    {
        error = "cannot listen on " + m_config.address + ":" + std::to_string(CSimSensor::kPort) + ": " +
                std::strerror(m_sensor.ListenError());
        return false;
    }
    if (m_config.discovery)
    {
        SSimDiscoveryConfig discovery;
        discovery.listenAddress = m_config.address;
        discovery.broadcastAddress =
            m_config.broadcastAddress.empty() ? BroadcastFor(m_config.address) : m_config.broadcastAddress;
        discovery.identity.ip = m_config.address;
        discovery.identity.protocolVersion = m_config.protocolVersion;
        discovery.identity.hardwareFlags = HardwareFlags();
        char text[64];
        std::snprintf(text, sizeof text, "SIM%04u", m_config.number + 1);
        discovery.identity.deviceId = text;
        discovery.identity.name = Name();
        discovery.identity.mac = MACText();
        m_responder.reset(new CSimDiscoveryResponder(discovery));
        if (!m_responder->Start())
        {
            error = "cannot answer discovery on " + discovery.broadcastAddress + ":" + std::to_string(discovery.port);
            m_sensor.Stop();
            return false;
        }
    }
    m_faults.reset(new CSimFaults(m_sensor, m_config.faults));
    m_faults->Start();
    return true;
}

// Builds a scene for this one call because a scene serves one thread, and m_scene and
// m_captureScene belong to the streams. If no frame can be made, the request is still answered,
// just without the image packet.
void CSimEmulator::_AnswerImage(CSimSensor& sensor, const SSimFrame& request)
{
    // The pair of the frame the stream has reached, with images even when the stream sends none.
    CSimScene camera(CaptureSceneConfig(m_config), m_pool);
    SSimLaserFrame frame;
    SSimScript script = sensor.TakeScript(request);
    SSimPacket packet(c_imageReply[0], c_imageReply[1], c_imageReply[2], {});
    if (camera.MakeFrame(m_device->FramesSent(), frame))
    {
        CSimCapture::BuildImagePayload(frame, packet.payload);
        script.dataPackets.push_back(packet);
    }
    sensor.Answer(request, script);
}

// Also works after a failed start or none, as the responder and the faults may not exist yet. The
// fault thread ends before the sensor stops because it calls into it.
void CSimEmulator::Stop()
{
    if (m_capture)
        m_capture->Stop();
    if (m_faults)
        m_faults->Stop();
    if (m_responder)
        m_responder->Stop();
    m_sensor.Stop();
}
