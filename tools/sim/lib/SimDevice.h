// The device-level behaviour of the emulated sensor: it answers the initialisation
// sequence, keeps every parameter a setter sends and returns it to the matching getter,
// applies those a sensor would apply to what it streams, runs one-shot detections and
// streams result packets at the set rate.
#ifndef SIM_DEVICE_H
#define SIM_DEVICE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KtCommon.h"
#include "tools/sim/lib/SimDeviceSource.h"
#include "tools/sim/lib/SimPacedStream.h"
#include "tools/sim/lib/SimSensor.h"

// What the emulated sensor reports of itself and how it streams.
struct SSimDeviceConfig
{
    unsigned int protocolVersion = 3;  // 3 or more: result packets carry the time header
    unsigned int clockVariant = 0;     // range of the raw time stamp (0 to 15; 3 to 15 count as 0)
    uint32_t systemStatus = 1;
    SKtNLROIRect leftROI{0, 1280, 0, 960};
    SKtNLROIRect rightROI{0, 1280, 0, 960};
    double qMatrix[16] = {1, 0, 0, -640, 0, 1, 0, -480, 0, 0, 0, 1000, 0, 0, 0.01, 0};
    uint32_t fixDisparity = 0;
    // Texts of the version reply's entries, in order (at most 10; entry 8 is skipped by hosts).
    std::vector<std::string> versionEntries{"app-1.0", "camera-1.0", "algo-1.0", "apk-1.0", "SIMDEV0001",
                                            "wifi-1.0", "hdmi-1.0", "skipped", "product-1.0", "desc-1.0"};
    // Streaming: frames per second (0: as fast as the connection takes them), the raw
    // counters of the first frame and the raw time stamp step per frame.
    double framesPerSecond = 100.0;
    uint32_t firstTimeStamp = 1000;
    uint32_t ticksPerFrame = 1000;
    uint32_t firstFrameIndex = 0;
    uint64_t streamFrameLimit = 0;     // stop streaming after this many frames (0: no limit)
    // The threads the stream runs on, shared with other sensors (not owned, must outlive the
    // device); null: a thread of its own.
    CSimStreamPool* streamPool = nullptr;
    // Detect type whose results the stream and one-shot detections send: laser lines, or the
    // circles (12), infrared marks (18, 19) or 3D objects (11) of the scene.
    unsigned int resultType = 0;
    // Reply payloads by reply triple (group << 24 | item << 8 | action) that replace the
    // answers made from the fields above: the information replies and the getters' values
    // (as a recording keeps them).
    std::map<uint32_t, std::vector<unsigned char>> replies;
    static uint32_t TripleKey(unsigned int group, unsigned int item, unsigned int action)
    {
        return (group << 24) | (item << 8) | action;
    }
};

// Thread safety: every operation from any thread. The handlers it installs run on the
// sensor's thread; the stream runs on a thread of its own.
class CSimDevice
{
public:
    // sensor: not owned, must outlive this object. source: not owned, null for a flat
    // line of 64 points without images; must outlive this object.
    CSimDevice(CSimSensor& sensor, const SSimDeviceConfig& config, ISimFrameSource* source = nullptr);
    ~CSimDevice();
    CSimDevice(const CSimDevice&) = delete;
    CSimDevice& operator=(const CSimDevice&) = delete;

    // Installs the handlers on the sensor. A script or handler set on the sensor afterwards
    // replaces the one of its triple; scripts set for the triples served here (busy answers,
    // status codes, delays, drops) still apply to their answers.
    void Install();

    // The last payload a setter sent with (group, item, action); empty when none.
    std::vector<unsigned char> Parameter(unsigned int group, unsigned int item, unsigned int action) const;

    // Streaming state and the frames sent since the last start.
    bool IsStreaming() const;
    uint64_t FramesSent() const;
    // Waits up to timeoutMs until count frames were sent in the current or last stream.
    bool WaitForFramesSent(uint64_t count, unsigned int timeoutMs) const;
    // Called on the stream thread with each frame's number right before it is sent.
    void SetFrameSentHook(const std::function<void(uint64_t)>& hook);

    // Plays a sensor restart: the stream stops, the connection drops, and stream starts are
    // refused with kNotInitialisedStatus until the host sends the initialisation again.
    void Restart();
    static constexpr int kNotInitialisedStatus = 16;
    // Initialisation commands received.
    unsigned int Initialisations() const;

    // Unsolicited packets: a rebar counting result and an object arrival or departure.
    bool SendRebarResult(const std::vector<unsigned char>& payload);
    bool SendObjectReport(bool arrived, const std::vector<unsigned char>& payload);

    // The detect type whose results are sent from now on (see SSimDeviceConfig::resultType).
    void SetResultType(unsigned int detectType);
    // A fixed result body (what follows the time header) sent in place of the type's own,
    // to answer with the payload of any result type; empty: the type's own again.
    void SetResultBody(const std::vector<unsigned char>& body);

    // The result packet payload of frame number frameNumber (time header and laser line
    // body), as the stream and one-shot detections send it; reuses out's storage.
    bool BuildResultPayload(uint64_t frameNumber, std::vector<unsigned char>& out);
    // The raw counters the sensor puts in frame number frameNumber.
    uint32_t RawTimeStamp(uint64_t frameNumber) const;
    uint32_t RawFrameIndex(uint64_t frameNumber) const;

private:
    void _OnSetter(CSimSensor& sensor, const SSimFrame& request);
    // Applies the setting kept under key to the stream and the frame source: frame rate,
    // trigger mode (any mode but 0 holds the stream: no trigger ever comes), exposure and
    // gain (image brightness), detect regions (the images' regions).
    void _Apply(uint32_t key);
    void _OnGetter(CSimSensor& sensor, const SSimFrame& request, uint32_t setterKey, unsigned int replyGroup,
                   unsigned int replyItem, unsigned int replyAction, size_t replyBytes);
    void _OnDetect(CSimSensor& sensor, const SSimFrame& request);
    void _OnStream(CSimSensor& sensor, const SSimFrame& request);
    void _AnswerWith(CSimSensor& sensor, const SSimFrame& request, unsigned int group, unsigned int item,
                     unsigned int action, const std::vector<unsigned char>& payload);
    bool _AppendResultPayload(uint64_t frameNumber, std::vector<unsigned char>& out);
    // The whole result frame (5, 6, 4) of frame number frameNumber; reuses frame's storage.
    bool _BuildResultFrame(uint64_t frameNumber, std::vector<unsigned char>& frame);
    // The stream's frame of frameNumber, or null when none can be made: a kept frame with
    // its raw time stamp and frame index set, or one built now (see m_keptFrames).
    const std::vector<unsigned char>* _StreamFrame(uint64_t frameNumber);
    // Frames after which the result bodies repeat (what follows the time header): 1 for a
    // fixed body, the source's period for laser lines, 0 when unknown. Under m_buildLock.
    uint64_t _BodyPeriod() const;
    CSimPacedStream::EStep _SendResult(uint64_t frameNumber);

    CSimSensor& m_sensor;            // not owned
    SSimDeviceConfig m_config;
    CSimLineSource m_defaultSource;
    ISimFrameSource* m_source;       // not owned (or m_defaultSource)
    std::atomic<uint32_t> m_ticksPerFrame; // raw time stamp step at the current frame rate

    mutable std::mutex m_lock;       // guards m_parameters, m_hook and the restart state
    std::map<uint32_t, std::vector<unsigned char>> m_parameters;
    std::function<void(uint64_t)> m_hook;
    bool m_needsInit = false;        // restarted and not initialised since
    unsigned int m_initialisations = 0;

    std::mutex m_buildLock;          // guards m_frame, m_resultType, m_resultBody and m_bodyVersion (stream and one-shot detections share them)
    SSimLaserFrame m_frame;
    unsigned int m_resultType;
    std::vector<unsigned char> m_resultBody;
    uint64_t m_bodyVersion;          // changes with every setting that changes the result bodies
    uint64_t m_detections;           // one-shot detections answered (under m_buildLock)

    // Used by the stream thread only. Bodies that repeat are built once per frame of their
    // period and kept, so a streamed frame costs a patch of its counters; frames of bodies
    // that do not repeat, or whose period would keep too many bytes, are built each time.
    std::vector<unsigned char> m_streamFrame;
    std::vector<std::vector<unsigned char>> m_keptFrames; // by frame number modulo the period
    uint64_t m_keptVersion;          // the m_bodyVersion the kept frames were built at
    bool m_keepFrames;               // false once the kept frames would exceed the byte limit
    CSimPacedStream m_stream;
};

#endif
