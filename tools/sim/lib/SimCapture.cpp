#include "tools/sim/lib/SimCapture.h"

#include <chrono>

#include "KtCommon.h"

namespace
{
const unsigned int c_startRequest[3] = {1, 4, 3};
const unsigned int c_stopRequest[3] = {1, 3, 3};
const unsigned int c_imagePacket[3] = {6, 2, 4};
constexpr unsigned int kClientPollMs = 1;

void AppendWord(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
}

void CSimCapture::BuildImagePayload(const SSimLaserFrame& frame, std::vector<unsigned char>& out)
{
    out.clear();
    AppendWord(out, static_cast<uint32_t>(frame.leftImage.size()));
    out.insert(out.end(), frame.leftImage.begin(), frame.leftImage.end());
    AppendWord(out, static_cast<uint32_t>(frame.rightImage.size()));
    out.insert(out.end(), frame.rightImage.begin(), frame.rightImage.end());
}

CSimCapture::CSimCapture(CSimSensor& sensor, ISimFrameSource* source, double framesPerSecond)
    : m_sensor(sensor), m_source(source), m_framesPerSecond(framesPerSecond), m_capturing(false), m_imagesSent(0)
{
}

CSimCapture::~CSimCapture()
{
    Stop();
}

void CSimCapture::Install()
{
    m_sensor.SetHandler(c_startRequest[0], c_startRequest[1], c_startRequest[2],
                        [this](CSimSensor& sensor, const SSimFrame& request) { _OnStart(sensor, request); });
    m_sensor.SetHandler(c_stopRequest[0], c_stopRequest[1], c_stopRequest[2],
                        [this](CSimSensor& sensor, const SSimFrame& request) { _OnStop(sensor, request); });
}

bool CSimCapture::IsCapturing() const
{
    return m_capturing;
}

uint64_t CSimCapture::ImagesSent() const
{
    return m_imagesSent;
}

bool CSimCapture::WaitForImagesSent(uint64_t count, unsigned int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_sentLock);
    return m_sent.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_imagesSent >= count; });
}

void CSimCapture::_OnStart(CSimSensor& sensor, const SSimFrame& request)
{
    const SSimScript script = sensor.TakeScript(request);
    sensor.Answer(request, script);
    // Packets of the stream follow the end report of the start command.
    if (script.statusCode == 0 && !script.silent)
        _Start();
}

void CSimCapture::_OnStop(CSimSensor& sensor, const SSimFrame& request)
{
    const SSimScript script = sensor.TakeScript(request);
    // No packet of the stream follows the end report of the stop command.
    if (script.statusCode == 0 && !script.silent)
        Stop();
    sensor.Answer(request, script);
}

void CSimCapture::_Start()
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (m_thread.joinable())
    {
        m_capturing = false;
        m_thread.join();
    }
    m_imagesSent = 0;
    m_capturing = true;
    m_thread = std::thread(&CSimCapture::_Stream, this);
}

void CSimCapture::Stop()
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    m_capturing = false;
    if (m_thread.joinable())
        m_thread.join();
}

void CSimCapture::_Stream()
{
    typedef std::chrono::steady_clock Clock;
    const Clock::duration period =
        m_framesPerSecond > 0
            ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_framesPerSecond))
            : Clock::duration::zero();
    SSimLaserFrame frame;
    std::vector<unsigned char> payload;
    Clock::time_point next = Clock::now();
    uint64_t frameNumber = 0;
    while (m_capturing)
    {
        if (period != Clock::duration::zero())
        {
            std::this_thread::sleep_until(next);
            next += period;
        }
        if (!m_sensor.WaitForClient(0))
        {
            // No connection now: the stream resumes when the host is back.
            std::this_thread::sleep_for(std::chrono::milliseconds(kClientPollMs));
            continue;
        }
        if (!m_source->MakeFrame(frameNumber, frame))
            break;
        BuildImagePayload(frame, payload);
        if (!m_capturing || !m_sensor.SendFrame(SKtCommand(c_imagePacket[0], c_imagePacket[1], c_imagePacket[2], 0),
                                                payload))
            continue;
        ++frameNumber;
        {
            std::lock_guard<std::mutex> lock(m_sentLock);
            m_imagesSent = frameNumber;
        }
        m_sent.notify_all();
    }
    m_capturing = false;
}
