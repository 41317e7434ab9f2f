#include "Device.h"

#include "KtStreamStats.h"

#include <array>
#include <cstring>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "Blocking.h"
#include "Errors.h"
#include "Arrays.h"
#include "KtResultCodes.h"
#include "tools/host/ParameterTable.h"
#include "tools/host/ResultPump.h"

namespace py = pybind11;

namespace
{
const unsigned int kNoLimit = 0xFFFFFFFFu;

// A negative time means no limit, as does one too large for the type. Fractions of a millisecond
// are cut off: 1.5 gives 1500, 0.0004 gives 0.
unsigned int Milliseconds(double seconds)
{
    if (seconds < 0 || seconds * 1000.0 >= kNoLimit)
        return kNoLimit;
    return static_cast<unsigned int>(seconds * 1000.0);
}

// Two surfaces a worker fills; released with it when the caller was interrupted.
struct SImagePair
{
    IKtSurface* left = nullptr;  // one reference held
    IKtSurface* right = nullptr; // one reference held
    ~SImagePair()
    {
        KtSafeRelease(&left);
        KtSafeRelease(&right);
    }
};
} // namespace

CPyDevice::CPyDevice(const SKtNLTavixDeviceInfoEx& info) : m_info(info)
{
    IKtSurfacePool* surfacePool = nullptr;
    IKtRandomMemBlockPool* memPool = nullptr;
    if (!KtCreateSurfacePool(&surfacePool) || !KtCreateMemBlockPool(&memPool))
    {
        // Neither pool is held yet, so a surface pool made before the second creation failed has
        // to be released by hand.
        KtSafeRelease(&surfacePool);
        throw std::runtime_error("cannot create the framework pools");
    }
    m_surfacePool = CHeld<IKtSurfacePool>::Adopt(surfacePool);
    m_memPool = CHeld<IKtRandomMemBlockPool>::Adopt(memPool);
    IKtDevice* device = nullptr;
    // From here on a throw releases both pools, since members already built are destroyed with the
    // failed constructor.
    if (!KtCreateTavixDevice(info, surfacePool, memPool, &device))
        throw std::invalid_argument("the library refused the description of " + FieldText(info.ip, sizeof info.ip));
    m_device = CHeld<IKtTavixDevice>::Adopt(static_cast<IKtTavixDevice*>(device));
}

// Return codes are dropped, as a destructor must not throw. The calls run on the destroying thread
// itself, unlike in Close().
CPyDevice::~CPyDevice()
{
    if (m_streaming)
        m_device->StopDetect();
    m_device->Close();
}

void CPyDevice::Run(const std::string& what, const std::function<int(IKtTavixDevice&)>& call)
{
    // A copy of the reference keeps the device alive for a command that outlasts this object.
    const CHeld<IKtTavixDevice> device = m_device;
    // Closing ends a command in flight: what ends a command left running at exit.
    CheckResult(RunBlocking([device, call] { return call(*device.Get()); }, [device] { device->Close(); }),
                what.c_str());
}

void CPyDevice::Open()
{
    // Shared with the worker, as Open receives a raw pointer that must stay valid if Ctrl-C ends
    // the wait.
    auto param = std::make_shared<SKtTavixOpenParam>();
    param->width = m_info.resolution.width;
    param->height = m_info.resolution.height;
    Run("open", [param](IKtTavixDevice& device) { return device.Open(param.get()); });
}

void CPyDevice::Close()
{
    // The stream is stopped as well as the sensor allows; the connection goes regardless.
    const CHeld<IKtTavixDevice> device = m_device;
    // Cleared before the work starts, so that a later Close() or the destructor does not stop the
    // stream again, even if this call is interrupted.
    const bool streaming = std::exchange(m_streaming, false);
    RunBlocking([device, streaming] {
        if (streaming)
            device->StopDetect();
        device->Close();
        return 0;
    });
}

bool CPyDevice::IsOpen()
{
    return m_device->IsOpen();
}

SKtNLTavixDeviceInfoEx CPyDevice::Info()
{
    return *m_device->GetDeviceInfo();
}

py::dict CPyDevice::Version()
{
    auto version = std::make_shared<SKtNLVersionInfo>();
    std::memset(version.get(), 0, sizeof *version);
    Run("read the version", [version](IKtTavixDevice& device) { return device.GetVersion(*version); });
    struct SEntry
    {
        const char* name;
        const char* text;
        unsigned int bit;
    };
    const SEntry entries[] = {{"app", version->appVersion, 1},          {"camera", version->cameraVersion, 2},
                              {"algo", version->algoVersion, 3},        {"apk", version->apkVersion, 4},
                              {"device_id", version->deviceId, 5},      {"wifi", version->wifiVersion, 6},
                              {"hdmi", version->hdmiVersion, 7},        {"product", version->productVersion, 8},
                              {"firmware", version->firmwareVersion, 9}};
    py::dict texts;
    // Only texts whose mask bit is set are returned: a mask of 6 has bits 1 and 2, which gives app
    // and camera. The size of appVersion bounds the read for every entry, so the fields must all
    // be that long.
    for (const SEntry& entry : entries)
        if (version->mask & (1ull << entry.bit))
            texts[entry.name] = FieldText(entry.text, sizeof version->appVersion);
    return texts;
}

unsigned int CPyDevice::Status()
{
    return static_cast<unsigned int>(m_device->GetSystemStatus());
}

py::array CPyDevice::QMatrix()
{
    // C-ordered and contiguous, so the library can write the 16 doubles straight into numpy's
    // buffer.
    py::array_t<double> matrix({4, 4});
    CheckResult(m_device->GetQMatrix(matrix.mutable_data()), "read the Q matrix");
    return std::move(matrix);
}

py::tuple CPyDevice::Rois()
{
    auto rois = std::make_shared<std::array<SKtNLROIRect, 2>>();
    Run("read the detect regions",
        [rois](IKtTavixDevice& device) { return device.GetDetectROI((*rois)[0], (*rois)[1]); });
    auto fields = [](const SKtNLROIRect& roi) {
        return py::make_tuple(roi.field1, roi.field2, roi.field3, roi.field4);
    };
    return py::make_tuple(fields((*rois)[0]), fields((*rois)[1]));
}

py::tuple CPyDevice::Resolution()
{
    SKtVideoResolution resolution{};
    m_device->GetResolution(resolution);
    return py::make_tuple(resolution.width, resolution.height);
}

int CPyDevice::FixDisparity()
{
    return m_device->GetFixDisparity();
}

void CPyDevice::SetCommandTimeout(double seconds)
{
    CheckResult(KtSetDeviceCommandTimeout(m_device.Get(), Milliseconds(seconds)), "set the command time-out");
    m_commandTimeout = seconds;
}

void CPyDevice::Select(unsigned int type, py::object word)
{
    auto data = std::make_shared<std::vector<unsigned char>>();
    if (!word.is_none())
    {
        // The word is passed as the bytes of an unsigned int in host order: 1 becomes 01 00 00 00
        // on a little-endian machine. None leaves data empty, which is passed as a null pointer
        // with size 0.
        const unsigned int value = word.cast<unsigned int>();
        data->resize(sizeof value);
        std::memcpy(data->data(), &value, sizeof value);
    }
    Run("select the detect type", [type, data](IKtTavixDevice& device) {
        return device.SwitchDetectType(type, data->empty() ? nullptr : data->data(),
                                       static_cast<unsigned int>(data->size()));
    });
}

py::object CPyDevice::Detect(const py::bytes& request, EKtResultDataType layout)
{
    // Owns both the request bytes and the result slot, so a command that ends after its caller was
    // interrupted still has somewhere to write, and its result gets released.
    struct SOneShot
    {
        std::string request;
        IKtDetectResult* result = nullptr; // one reference held
        ~SOneShot() { KtSafeRelease(&result); }
    };
    auto shot = std::make_shared<SOneShot>();
    shot->request = request;
    Run("detect", [shot](IKtTavixDevice& device) {
        auto* data = reinterpret_cast<unsigned char*>(shot->request.empty() ? nullptr : &shot->request[0]);
        return device.Detect(data, static_cast<int>(shot->request.size()), &shot->result);
    });
    if (!shot->result)
        return py::none();
    // Emptying the slot passes its one reference on to the frame; left in place, it would be
    // released a second time by ~SOneShot.
    CHeld<IKtDetectResult> result = CHeld<IKtDetectResult>::Adopt(std::exchange(shot->result, nullptr));
    return py::cast(CFrame(std::move(result), layout));
}

py::tuple CPyDevice::Capture(double timeout)
{
    auto pair = std::make_shared<SImagePair>();
    // This limit is for the library's own wait; Run sets none and waits until GetImage returns.
    const unsigned int timeoutMs = Milliseconds(timeout);
    Run("capture an image pair",
        [pair, timeoutMs](IKtTavixDevice& device) { return device.GetImage(&pair->left, &pair->right, timeoutMs); });
    return py::make_tuple(SurfaceView(std::exchange(pair->left, nullptr)),
                          SurfaceView(std::exchange(pair->right, nullptr)));
}

std::string CPyDevice::GetParameter(const std::string& name)
{
    const SParameter* parameter = FindParameter(name);
    if (!parameter || !parameter->get)
        throw py::key_error(name);
    auto text = std::make_shared<std::string>();
    // parameter is captured as a plain pointer, so the entry found must stay valid for as long as
    // a command may run in the background.
    Run("read " + name, [parameter, text](IKtTavixDevice& device) { return parameter->get(device, *text); });
    return *text;
}

void CPyDevice::SetParameter(const std::string& name, const std::string& text)
{
    const SParameter* parameter = FindParameter(name);
    if (!parameter || !parameter->set)
        throw py::key_error(name);
    auto values = std::make_shared<std::vector<double>>();
    std::string error;
    // Parsed before Run, so a bad text raises ValueError and nothing is sent.
    if (!ParseParameterValue(*parameter, text, *values, error))
        throw py::value_error(error);
    Run("set " + name, [parameter, values](IKtTavixDevice& device) { return parameter->set(device, *values); });
}

void CPyDevice::StartStream(EKtResultDataType layout, unsigned int queueLimit, bool recovery,
                            unsigned long long queueBytes)
{
    if (queueLimit)
        CheckResult(KtSetResultQueueLimit(m_device.Get(), queueLimit), "set the result queue limit");
    if (queueBytes)
        CheckResult(KtSetResultQueueByteLimit(m_device.Get(), queueBytes), "set the result queue byte limit");
    CheckResult(KtEnableStreamRecovery(m_device.Get(), recovery), "set stream recovery");
    Run("start the stream", [](IKtTavixDevice& device) { return device.StartDetect(0); });
    m_layout = layout;
    m_streaming = true;
}

void CPyDevice::StopStream()
{
    Run("stop the stream", [](IKtTavixDevice& device) { return device.StopDetect(); });
    // If the stop fails, Run raises and the flag stays set, so Close() or the destructor tries
    // again.
    m_streaming = false;
}

py::object CPyDevice::NextFrame(double timeout)
{
    IKtDetectResult* result = nullptr;
    // A frame already queued is taken without giving up the GIL.
    int code = m_device->GetAutoDetectResult(&result, 0);
    if (code != KT_OK && code != KT_E_STREAM_STOPPED)
    {
        const unsigned int totalMs = Milliseconds(timeout);
        CResultPump pump(m_device.Get(), nullptr,
                         totalMs == kNoLimit ? CResultPump::Clock::time_point::max()
                                             : CResultPump::Clock::now() + std::chrono::milliseconds(totalMs));
        // The GIL is given up while the pump waits; signals (Ctrl-C) are seen between its slices.
        for (EPumpEvent event = EPumpEvent::eIdle; event == EPumpEvent::eIdle;)
        {
            {
                py::gil_scoped_release released;
                event = pump.Next(&result, &code);
            }
            if (event == EPumpEvent::eDeadline)
                code = KT_E_TIMEOUT;
            else if (event == EPumpEvent::eIdle)
                CheckSignals();
        }
    }
    if (code == KT_E_STREAM_STOPPED)
        return py::none();
    CheckResult(code == KT_E_RESULT_QUEUE_EMPTY ? KT_E_TIMEOUT : code, "wait for a frame");
    return py::cast(CFrame(CHeld<IKtDetectResult>::Adopt(result), m_layout));
}

pybind11::dict CPyDevice::StreamStats()
{
    SKtStreamStats stats{};
    stats.size = sizeof stats;
    CheckResult(KtGetStreamStats(m_device.Get(), &stats), "read the stream health");
    const struct
    {
        const char* name;
        unsigned long long value;
    } counters[] = {
        {"frames_received", stats.framesReceived}, {"results_queued", stats.resultsQueued},
        {"results_taken", stats.resultsTaken},     {"results_dropped", stats.resultsDropped},
        {"packets_dropped", stats.packetsDropped}, {"frame_gaps", stats.frameGaps},
        {"wrong_time_steps", stats.wrongTimeSteps}, {"reconnects", stats.reconnects},
        {"bytes_received", stats.bytesReceived},   {"queue_depth", stats.queueDepth},
        {"queue_high_water", stats.queueHighWater}, {"last_frame_host_time", stats.lastFrameHostTime},
        {"fit_samples", stats.fitSamples},         {"object_reports_undelivered", stats.objectReportsUndelivered},
    };
    pybind11::dict out;
    for (const auto& counter : counters)
        out[counter.name] = counter.value;
    out["drift_ppm"] = stats.driftPpm;
    return out;
}

unsigned long long CPyDevice::MapTime(unsigned long long sensorTime)
{
    unsigned long long hostTime = 0;
    CheckResult(KtMapSensorTime(m_device.Get(), sensorTime, &hostTime), "map a sensor time to host time");
    return hostTime;
}

unsigned long long CPyDevice::Dropped()
{
    unsigned long long count = 0;
    CheckResult(KtGetDroppedResultCount(m_device.Get(), &count), "read the dropped count");
    return count;
}
