/*
 * Answers the capture start and stop commands and streams image packets. Both handlers take the
 * sensor's script for the request and touch the stream only when that script lets the command
 * succeed. The paced stream then calls _SendImages with a frame number, which draws a frame from
 * the source, packs its two images and sends the packet.
 */
#include "tools/sim/lib/SimCapture.h"

#include "KtCommon.h"
#include "protocol/KtPackageParser.h"

namespace
{
const unsigned int c_startRequest[3] = {1, 4, 3};
const unsigned int c_stopRequest[3] = {1, 3, 3};
const unsigned int c_imagePacket[3] = {6, 2, 4};
}

void CSimCapture::BuildImagePayload(const SSimLaserFrame& frame, std::vector<unsigned char>& out)
{
    out.clear();
    frame.AppendImages(out);
}

CSimCapture::CSimCapture(CSimSensor& sensor, ISimFrameSource* source, double framesPerSecond)
    : m_sensor(sensor), m_source(source),
      m_stream(sensor, framesPerSecond, 0, [this](uint64_t frameNumber) { return _SendImages(frameNumber); })
{
}

CSimCapture::~CSimCapture()
{
    // The stream's callback uses the frame and the buffers of this object, so the stream ends
    // before they go.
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
    return m_stream.IsRunning();
}

uint64_t CSimCapture::ImagesSent() const
{
    return m_stream.FramesSent();
}

bool CSimCapture::WaitForImagesSent(uint64_t count, unsigned int timeoutMs) const
{
    return m_stream.WaitForFramesSent(count, timeoutMs);
}

void CSimCapture::_OnStart(CSimSensor& sensor, const SSimFrame& request)
{
    const SSimScript script = sensor.TakeScript(request);
    sensor.Answer(request, script);
    // Packets of the stream follow the end report of the start command.
    if (script.statusCode == 0 && !script.silent)
        m_stream.StartFor(request.connection);
}

void CSimCapture::_OnStop(CSimSensor& sensor, const SSimFrame& request)
{
    const SSimScript script = sensor.TakeScript(request);
    // No packet of the stream follows the end report of the stop command.
    if (script.statusCode == 0 && !script.silent)
        m_stream.StopFor(request.connection);
    sensor.Answer(request, script);
}

void CSimCapture::Stop()
{
    m_stream.Stop();
}

CSimPacedStream::EStep CSimCapture::_SendImages(uint64_t frameNumber)
{
    // A source that makes no frame for this number ends the stream.
    if (!m_source->MakeFrame(frameNumber, m_frame))
        return CSimPacedStream::eStepEnd;
    BuildImagePayload(m_frame, m_payload);
    m_packet.clear();
    CKtPackageParser::AppendFrame(SKtCommand(c_imagePacket[0], c_imagePacket[1], c_imagePacket[2], 0),
                                  m_payload.data(), static_cast<unsigned int>(m_payload.size()), m_packet);
    // A stop may have come while the packet was being built, so the state is looked at again. An
    // unsent packet is reported as a retry, not as sent.
    if (!m_stream.IsRunning() || !m_stream.Send(m_packet))
        return CSimPacedStream::eStepRetry;
    return CSimPacedStream::eStepSent;
}
