// The emulated sensor's image transfer: the image packet layout, and the capture stream
// that, once started, sends one image pair packet (6, 2, 4) per frame at a set rate.
#ifndef SIM_CAPTURE_H
#define SIM_CAPTURE_H

#include <cstdint>
#include <vector>

#include "tools/sim/lib/SimDeviceSource.h"
#include "tools/sim/lib/SimPacedStream.h"
#include "tools/sim/lib/SimSensor.h"

// Thread safety: every operation from any thread. The handlers it installs run on the
// sensor's thread; the stream runs on a thread of its own.
class CSimCapture
{
public:
    // The image packet payload: the left image's length (u32), the left image, the right
    // image's length and the right image. Replaces out's content, reusing its storage.
    static void BuildImagePayload(const SSimLaserFrame& frame, std::vector<unsigned char>& out);

    // sensor: not owned, must outlive this object. source: not owned, must outlive this
    // object; its frames must carry images and only this object may use it.
    // framesPerSecond: 0 sends as fast as the connection takes the packets.
    CSimCapture(CSimSensor& sensor, ISimFrameSource* source, double framesPerSecond);
    ~CSimCapture();
    CSimCapture(const CSimCapture&) = delete;
    CSimCapture& operator=(const CSimCapture&) = delete;

    // Installs the handlers of the capture start (1, 4, 3) and stop (1, 3, 3) commands. A
    // script set on the sensor for either triple still decides the answer; a refused
    // command leaves the stream as it was.
    void Install();

    // Ends the stream without a command; returns when no packet of it is being sent.
    void Stop();

    bool IsCapturing() const;
    // Image packets sent since the last start.
    uint64_t ImagesSent() const;
    // Waits up to timeoutMs until count packets were sent in the current or last stream.
    bool WaitForImagesSent(uint64_t count, unsigned int timeoutMs) const;

private:
    void _OnStart(CSimSensor& sensor, const SSimFrame& request);
    void _OnStop(CSimSensor& sensor, const SSimFrame& request);
    CSimPacedStream::EStep _SendImages(uint64_t frameNumber);

    CSimSensor& m_sensor;      // not owned
    ISimFrameSource* m_source; // not owned; used by the stream thread only
    SSimLaserFrame m_frame;    // used by the stream thread only
    std::vector<unsigned char> m_payload; // used by the stream thread only
    std::vector<unsigned char> m_packet;  // the image packet, likewise
    CSimPacedStream m_stream;
};

#endif
