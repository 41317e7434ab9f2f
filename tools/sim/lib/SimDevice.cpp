/*
 * Plays the part of a laser sensor: it answers getters, setters, detections and the stream
 * command, and builds the result frames. Install registers a handler for each command triple.
 * Setters keep their payload in m_parameters, where getters find it again, and _Apply passes some
 * of them on to the stream or the frame source. The paced stream calls _SendResult, which takes a
 * frame from _StreamFrame, either kept and patched or built anew. m_lock guards the parameters,
 * the initialisation state and the hook, m_buildLock the source and what shapes a result body; no
 * method here takes one while holding the other.
 */
#include "tools/sim/lib/SimDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "protocol/KtPackageParser.h"
#include "tools/sim/lib/SimBytes.h"
#include "tools/sim/lib/SimResultPayloads.h"

namespace
{
constexpr unsigned int kDefaultPointCount = 64;
constexpr unsigned int kVersionEntryBytes = 100;
constexpr unsigned int kVersionTextBytes = 64;
constexpr uint32_t kTimeHeaderWord = 0x01000000u;
constexpr uint32_t kFrameIndexRange = 0x1000u;
// Most bytes and frames a stream keeps prebuilt; bodies whose period needs more are built
// for every frame.
constexpr size_t kMaxKeptBytes = 16u << 20;
constexpr uint64_t kMaxKeptFrames = 4096;

// Range of the raw time stamp of each clock variant: the counter counts 0 to range - 1, so
// that a host that unwraps with the variant's largest value gets the true tick count.
uint32_t TimeStampRange(unsigned int variant)
{
    return variant == 2 ? 0x7FFFFu : 0xFFFFFFFFu;
}

uint32_t Key(unsigned int group, unsigned int item, unsigned int action)
{
    return SSimDeviceConfig::TripleKey(group, item, action);
}

// A getter and where its value comes from: the setter triple whose payload it returns, the
// reply packet's triple and its size when nothing was set yet (zeros).
struct SSimGetterRow
{
    unsigned int getGroup, getItem, getAction;
    unsigned int setGroup, setItem, setAction;
    unsigned int replyGroup, replyItem, replyAction;
    size_t replyBytes;
};

const SSimGetterRow c_getters[] = {
    {4, 18, 2, 4, 16, 1, 4, 18, 4, 8},       // exposure mode and value
    {4, 13, 2, 4, 13, 1, 4, 13, 4, 4},       // white balance
    {6, 17, 2, 6, 17, 1, 6, 17, 4, 4},       // frame rate
    {4, 15, 2, 4, 15, 1, 4, 15, 4, 4},       // denoise
    {1, 11, 2, 1, 11, 3, 1, 11, 4, 4},       // picture transfer mode
    {6, 37, 2, 6, 36, 1, 6, 37, 4, 4},       // trigger mode
    {6, 32, 2, 6, 32, 1, 6, 32, 4, 128},     // robot calibration
    {3, 15, 2, 3, 15, 1, 3, 15, 4, 4},       // camera gain
    {2, 2, 2, 2, 2, 1, 2, 2, 4, 8},          // detect thresholds
    {7, 18, 2, 7, 19, 1, 7, 18, 2, 4},       // eye region of interest
    {4, 17, 2, 4, 17, 1, 4, 17, 4, 4},       // edge image
    {7, 20, 2, 7, 21, 1, 7, 20, 2, 4},       // exposure threshold type
    {7, 22, 2, 7, 23, 1, 7, 22, 2, 4},       // exposure threshold value
    {6, 22, 2, 6, 22, 1, 6, 22, 4, 4},       // enhanced detection
    {6, 23, 2, 6, 23, 1, 6, 23, 4, 4},       // low-level laser detection
    {3, 14, 2, 3, 14, 1, 3, 14, 4, 4},       // gap
    {2, 7, 3, 2, 3, 1, 2, 7, 4, 32},         // detect regions of interest
};

// Setters whose values the emulator applies to what it streams.
const uint32_t c_frameRateSetter = Key(6, 17, 1);
const uint32_t c_exposeSetter = Key(4, 16, 1);
const uint32_t c_gainSetter = Key(3, 15, 1);
const uint32_t c_triggerSetter = Key(6, 36, 1);
const uint32_t c_roiSetter = Key(2, 3, 1);

// The exposure value and gain at which images have their default brightness; a sensor
// starts with them (exposure mode 0).
constexpr uint32_t kDefaultExposure = 5000;
constexpr uint32_t kDefaultGain = 100;

// The value of a u32 field of a payload, or fallback when the payload is shorter.
uint32_t Word(const std::vector<unsigned char>& payload, size_t offset, uint32_t fallback)
{
    uint32_t value = fallback;
    if (payload.size() >= offset + sizeof(value))
        memcpy(&value, payload.data() + offset, sizeof(value));
    return value;
}

// Setters whose payload is only kept (no getter reads it back).
const unsigned int c_keptSetters[][3] = {
    {6, 19, 1}, {6, 18, 1}, {6, 33, 3}, {8, 22, 1}, {8, 8, 1}, {8, 18, 1}, {6, 21, 1}, {6, 16, 1},
};
}

// The kept version starts at all ones and the body version at 0, so the first streamed frame finds
// them different and sets up the kept frames.
CSimDevice::CSimDevice(CSimSensor& sensor, const SSimDeviceConfig& config, ISimFrameSource* source)
    : m_sensor(sensor), m_config(config), m_defaultSource(kDefaultPointCount, false),
      m_source(source ? source : &m_defaultSource), m_ticksPerFrame(config.ticksPerFrame), m_resultType(config.resultType),
      m_bodyVersion(0), m_detections(0), m_keptVersion(~uint64_t(0)), m_keepFrames(false),
      m_stream(sensor, config.framesPerSecond, config.streamFrameLimit,
               [this](uint64_t frameNumber) { return _SendResult(frameNumber); }, config.streamPool)
{
    // The live state a getter reads back before any setter: the regions, the frame rate
    // the stream runs at, the default exposure and gain, free-running trigger mode.
    std::vector<unsigned char> rois;
    // Left region first, then right: _Apply reads the two back from one payload in this order.
    SimAppendValue(rois, m_config.leftROI);
    SimAppendValue(rois, m_config.rightROI);
    m_parameters[c_roiSetter] = rois;
    std::vector<unsigned char> rate;
    // Capped at 65535 because _Apply takes the rate from 16 bits, and rounded: 29.97 reads back as
    // 30, while the stream itself starts at the exact rate.
    SimAppendValue(rate, static_cast<uint32_t>(std::lround(std::min(config.framesPerSecond, 65535.0))));
    m_parameters[c_frameRateSetter] = rate;
    std::vector<unsigned char> exposure;
    // The mode comes first and the value at offset 4, where _Apply looks for it.
    SimAppendValue(exposure, uint32_t(0));
    SimAppendValue(exposure, kDefaultExposure);
    m_parameters[c_exposeSetter] = exposure;
    std::vector<unsigned char> gain;
    SimAppendValue(gain, kDefaultGain);
    m_parameters[c_gainSetter] = gain;
    // A getter returns what its setter last stored: a given reply is its starting value.
    for (const SSimGetterRow& row : c_getters)
    {
        // Comes after the defaults so that a given reply replaces them. Only the stored bytes
        // change, as _Apply is not run here: a given frame rate does not alter the stream's pace,
        // and a given exposure, gain or region reaches the source with the next setter of one of
        // these three.
        const auto given = m_config.replies.find(SSimDeviceConfig::TripleKey(row.replyGroup, row.replyItem, row.replyAction));
        if (given != m_config.replies.end())
            m_parameters[Key(row.setGroup, row.setItem, row.setAction)] = given->second;
    }
}

CSimDevice::~CSimDevice()
{
    // The stream's callback reads the configuration, the source and the buffers of this object, so
    // it has to end before they are destroyed.
    m_stream.Stop();
}

void CSimDevice::Install()
{
    for (const SSimGetterRow& row : c_getters)
    {
        const uint32_t setter = Key(row.setGroup, row.setItem, row.setAction);
        m_sensor.SetHandler(row.setGroup, row.setItem, row.setAction,
                            [this](CSimSensor& sensor, const SSimFrame& request) { _OnSetter(sensor, request); });
        // The getter captures the key of its setter, which links triples that differ: a get of 6,
        // 37, 2 returns what 6, 36, 1 stored.
        m_sensor.SetHandler(row.getGroup, row.getItem, row.getAction,
                            [this, setter, row](CSimSensor& sensor, const SSimFrame& request) {
                                _OnGetter(sensor, request, setter, row.replyGroup, row.replyItem, row.replyAction,
                                          row.replyBytes);
                            });
    }
    for (const unsigned int* triple : c_keptSetters)
        m_sensor.SetHandler(triple[0], triple[1], triple[2],
                            [this](CSimSensor& sensor, const SSimFrame& request) { _OnSetter(sensor, request); });

    // Information of the initialisation sequence.
    std::vector<unsigned char> status;
    SimAppendValue(status, m_config.systemStatus);
    std::vector<unsigned char> qMatrix;
    for (double value : m_config.qMatrix)
        SimAppendValue(qMatrix, value);
    std::vector<unsigned char> version;
    // Entries past the tenth are left out. Each takes 100 bytes, so three entries make a payload
    // of 300.
    for (size_t i = 0; i < m_config.versionEntries.size() && i < 10; ++i)
    {
        // The offset is taken before the resize and the pointer after it, since growing may move
        // the storage.
        const size_t start = version.size();
        version.resize(start + kVersionEntryBytes, 0);
        const std::string& text = m_config.versionEntries[i];
        // At most 63 bytes are copied into the zeroed entry, so the text keeps a terminating zero:
        // a text of 70 characters is cut to its first 63.
        memcpy(version.data() + start, text.data(), std::min<size_t>(text.size(), kVersionTextBytes - 1));
    }
    std::vector<unsigned char> disparity;
    SimAppendValue(disparity, m_config.fixDisparity);
    struct SInfoRow
    {
        unsigned int group, item, action;
        unsigned int replyGroup, replyItem;
        std::vector<unsigned char> payload;
    };
    const SInfoRow infoRows[] = {
        {1, 12, 2, 1, 12, status}, {8, 3, 2, 8, 3, qMatrix}, {7, 11, 2, 7, 11, version}, {3, 16, 2, 3, 16, disparity},
    };
    for (const SInfoRow& row : infoRows)
    {
        // The choice between the given and the built payload is made once, at Install; the handler
        // then holds its own copy.
        const auto given = m_config.replies.find(SSimDeviceConfig::TripleKey(row.replyGroup, row.replyItem, 4));
        const std::vector<unsigned char> payload = given != m_config.replies.end() ? given->second : row.payload;
        const unsigned int replyGroup = row.replyGroup;
        const unsigned int replyItem = row.replyItem;
        m_sensor.SetHandler(row.group, row.item, row.action,
                            [this, payload, replyGroup, replyItem](CSimSensor& sensor, const SSimFrame& request) {
                                _AnswerWith(sensor, request, replyGroup, replyItem, 4, payload);
                            });
    }

    // Detections: one-shot (and its repeat after a reconnection) and the stream.
    const auto detect = [this](CSimSensor& sensor, const SSimFrame& request) { _OnDetect(sensor, request); };
    m_sensor.SetHandler(1, 7, 3, detect);
    m_sensor.SetHandler(5, 17, 2, detect);
    m_sensor.SetHandler(8, 7, 3, [this](CSimSensor& sensor, const SSimFrame& request) { _OnStream(sensor, request); });
    m_sensor.SetHandler(1, 1, 1, [this](CSimSensor& sensor, const SSimFrame& request) {
        SSimScript script = sensor.TakeScript(request);
        script.protocolVersion = m_config.protocolVersion;
        // A refused or silent initialisation leaves the device as it was. The flag is cleared
        // before the answer goes out, so a client that starts the stream as soon as it has the
        // answer is not refused.
        if (script.statusCode == 0 && !script.silent)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_needsInit = false;
            ++m_initialisations;
        }
        sensor.Answer(request, script);
    });
}

void CSimDevice::Restart()
{
    // The order matters: the stream ends first, and the flag is set before the client is dropped,
    // so that one which reconnects at once already finds the device uninitialised.
    m_stream.Stop();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_needsInit = true;
    }
    m_sensor.DropClient();
}

unsigned int CSimDevice::Initialisations() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_initialisations;
}

void CSimDevice::_AnswerWith(CSimSensor& sensor, const SSimFrame& request, unsigned int group, unsigned int item,
                             unsigned int action, const std::vector<unsigned char>& payload)
{
    SSimScript script = sensor.TakeScript(request);
    script.protocolVersion = m_config.protocolVersion;
    // Goes in front of any data packets the script holds already, and is added whatever status the
    // script sets.
    script.dataPackets.insert(script.dataPackets.begin(), SSimPacket(group, item, action, payload));
    sensor.Answer(request, script);
}

void CSimDevice::_OnSetter(CSimSensor& sensor, const SSimFrame& request)
{
    SSimScript script = sensor.TakeScript(request);
    script.protocolVersion = m_config.protocolVersion;
    const uint32_t key = Key(request.command.group, request.command.item, request.command.action);
    // A value that the script refuses or leaves unanswered is neither kept nor applied, so getters
    // go on returning the earlier one.
    if (script.statusCode == 0 && !script.silent)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_parameters[key] = request.payload;
        }
        // Runs outside the lock, because Parameter takes m_lock itself and would deadlock, and
        // before the answer, so that the value is in force when the client sees the command
        // succeed.
        _Apply(key);
    }
    sensor.Answer(request, script);
}

void CSimDevice::_Apply(uint32_t key)
{
    if (key == c_frameRateSetter)
    {
        // The rate is the low 16 bits of the first word, or 0 when the payload is shorter than a
        // word. The ticks per frame are derived from the configured pair each time, so rounding
        // does not add up over several changes: 1000 ticks at 30 frames per second become 500 at
        // 60 and 2000 at 15. At least one tick remains, and a rate of 0 leaves the ticks as they
        // are.
        const double rate = Word(Parameter(6, 17, 1), 0, 0) & 0xFFFFu;
        m_stream.SetFramesPerSecond(rate);
        // The time stamps step by the new frame period (the host changes the rate only
        // between streams, and each stream starts at frame 0).
        if (rate > 0 && m_config.framesPerSecond > 0)
            m_ticksPerFrame = static_cast<uint32_t>(
                std::max(1.0, std::round(m_config.ticksPerFrame * m_config.framesPerSecond / rate)));
    }
    else if (key == c_triggerSetter)
        m_stream.SetHeld(Word(Parameter(6, 36, 1), 0, 0) != 0);
    else if (key == c_exposeSetter || key == c_gainSetter || key == c_roiSetter)
    {
        // Whichever of the three setters came, all their values are read again, because the source
        // gets them as one set. Exposure and gain multiply: exposure 10000 with gain 50 gives 2.0
        // * 0.5, the default brightness of 1.0.
        SSimSourceSettings settings;
        const double exposure = Word(Parameter(4, 16, 1), 4, kDefaultExposure);
        const double gain = Word(Parameter(3, 15, 1), 0, kDefaultGain) & 0xFFFFu;
        settings.brightness = exposure / kDefaultExposure * (gain / kDefaultGain);
        const std::vector<unsigned char> rois = Parameter(2, 3, 1);
        // A payload too short for both rectangles leaves the regions of the settings at their
        // initial values.
        if (rois.size() >= 2 * sizeof(SKtNLROIRect))
        {
            memcpy(&settings.leftROI, rois.data(), sizeof(SKtNLROIRect));
            memcpy(&settings.rightROI, rois.data() + sizeof(SKtNLROIRect), sizeof(SKtNLROIRect));
        }
        // The lock keeps a frame from being made while the source changes. The raised version
        // tells _StreamFrame to drop the frames it kept with the old settings.
        std::lock_guard<std::mutex> lock(m_buildLock);
        m_source->ApplySettings(settings);
        ++m_bodyVersion;
    }
}

void CSimDevice::_OnGetter(CSimSensor& sensor, const SSimFrame& request, uint32_t setterKey, unsigned int replyGroup,
                           unsigned int replyItem, unsigned int replyAction, size_t replyBytes)
{
    // The reply has the row's size whatever was stored: a stored payload of 8 bytes behind a
    // 4-byte reply is cut to its first 4.
    std::vector<unsigned char> payload(replyBytes, 0);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::map<uint32_t, std::vector<unsigned char>>::const_iterator found = m_parameters.find(setterKey);
        if (found != m_parameters.end())
        {
            // A short setter payload (a one-byte switch) fills the front of the reply.
            memcpy(payload.data(), found->second.data(), std::min(found->second.size(), payload.size()));
        }
    }
    _AnswerWith(sensor, request, replyGroup, replyItem, replyAction, payload);
}

void CSimDevice::_OnDetect(CSimSensor& sensor, const SSimFrame& request)
{
    std::vector<unsigned char> payload;
    uint64_t frameNumber = 0;
    {
        // One-shot detections number their frames apart from the stream. The lock has a scope of
        // its own because BuildResultPayload takes it again.
        std::lock_guard<std::mutex> lock(m_buildLock);
        frameNumber = m_detections++;
    }
    BuildResultPayload(frameNumber, payload);
    _AnswerWith(sensor, request, 5, 3, 4, payload);
}

void CSimDevice::_OnStream(CSimSensor& sensor, const SSimFrame& request)
{
    // Starts at zero so that a shorter payload fills only the low bytes: a single byte of 1 still
    // reads as on.
    uint32_t on = 0;
    memcpy(&on, request.payload.data(), std::min<size_t>(request.payload.size(), sizeof(on)));
    SSimScript script = sensor.TakeScript(request);
    script.protocolVersion = m_config.protocolVersion;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only a start is refused for want of an initialisation, and a status that the script has
        // set already is kept.
        if (on != 0 && m_needsInit && script.statusCode == 0)
            script.statusCode = kNotInitialisedStatus;
    }
    const bool accepted = script.statusCode == 0 && !script.silent;
    // A stop takes effect before its answer and a start after it, so the stream's packets stay
    // between the two answers.
    if (accepted && on == 0)
        m_stream.StopFor(request.connection);
    sensor.Answer(request, script);
    if (accepted && on != 0)
        m_stream.StartFor(request.connection);
}

// Returns a copy, which stays valid once the lock is released; empty when nothing was stored under
// that setter triple.
std::vector<unsigned char> CSimDevice::Parameter(unsigned int group, unsigned int item, unsigned int action) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::map<uint32_t, std::vector<unsigned char>>::const_iterator found = m_parameters.find(Key(group, item, action));
    return found != m_parameters.end() ? found->second : std::vector<unsigned char>();
}

bool CSimDevice::IsStreaming() const
{
    return m_stream.IsRunning();
}

uint64_t CSimDevice::FramesSent() const
{
    return m_stream.FramesSent();
}

bool CSimDevice::WaitForFramesSent(uint64_t count, unsigned int timeoutMs) const
{
    return m_stream.WaitForFramesSent(count, timeoutMs);
}

void CSimDevice::SetFrameSentHook(const std::function<void(uint64_t)>& hook)
{
    // _SendResult calls the hook under this same lock. Once this returns, an earlier hook is
    // therefore no longer running, and a hook must not call a method that takes m_lock, such as
    // this one or Parameter, or it deadlocks.
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = hook;
}

bool CSimDevice::SendRebarResult(const std::vector<unsigned char>& payload)
{
    return m_sensor.SendFrame(SKtCommand(5, 7, 4, 0), payload);
}

bool CSimDevice::SendObjectReport(bool arrived, const std::vector<unsigned char>& payload)
{
    return m_sensor.SendFrame(SKtCommand(5, arrived ? 18 : 19, 4, 0), payload);
}

uint32_t CSimDevice::RawTimeStamp(uint64_t frameNumber) const
{
    // Computed in 64 bits and wrapped only at the end. For clock variant 2 the range is 524287:
    // from 0 at 1000 ticks per frame, frame 524 carries 524000 and frame 525 carries 525000 -
    // 524287 = 713. The current step counts for all frames back to 0, so a change within a stream
    // makes the time jump.
    const uint64_t ticks = m_config.firstTimeStamp + frameNumber * m_ticksPerFrame.load();
    return static_cast<uint32_t>(ticks % TimeStampRange(m_config.clockVariant));
}

uint32_t CSimDevice::RawFrameIndex(uint64_t frameNumber) const
{
    // Wraps after 4096 values: with a first index of 4090, frame 5 carries 4095 and frame 6
    // carries 0.
    return static_cast<uint32_t>((m_config.firstFrameIndex + frameNumber) % kFrameIndexRange);
}

void CSimDevice::SetResultType(unsigned int detectType)
{
    // Type and version change under one lock, because _StreamFrame reads the version together with
    // a period that depends on the type.
    std::lock_guard<std::mutex> lock(m_buildLock);
    m_resultType = detectType;
    ++m_bodyVersion;
}

void CSimDevice::SetResultBody(const std::vector<unsigned char>& body)
{
    // A body set here goes before the result type and the source; setting an empty one brings them
    // back.
    std::lock_guard<std::mutex> lock(m_buildLock);
    m_resultBody = body;
    ++m_bodyVersion;
}

bool CSimDevice::BuildResultPayload(uint64_t frameNumber, std::vector<unsigned char>& out)
{
    out.clear();
    return _AppendResultPayload(frameNumber, out);
}

// Appends behind what out already holds, so that _BuildResultFrame can place the payload right
// after a frame header. When this returns false, out may already contain the time header and is
// not a usable payload.
bool CSimDevice::_AppendResultPayload(uint64_t frameNumber, std::vector<unsigned char>& out)
{
    if (m_config.protocolVersion >= g_nKtFirstUniqueIdVersion)
    {
        // _StreamFrame overwrites the last two of these words in its kept frames, so their order
        // and sizes must match there.
        SimAppendValue(out, kTimeHeaderWord);
        SimAppendValue(out, RawTimeStamp(frameNumber));
        SimAppendValue(out, RawFrameIndex(frameNumber));
    }
    // Detections and the stream share m_frame as working space, so the lock is held until its
    // content has been copied out.
    std::lock_guard<std::mutex> lock(m_buildLock);
    if (!m_resultBody.empty())
    {
        out.insert(out.end(), m_resultBody.begin(), m_resultBody.end());
        return true;
    }
    if (!m_source->MakeFrame(frameNumber, m_frame))
        return false;
    if (SimResultPayloads::Serves(m_resultType))
    {
        const SSimResultContext context = {frameNumber, &m_frame, m_config.qMatrix, m_config.fixDisparity,
                                           m_config.protocolVersion >= g_nKtFirstUniqueIdVersion};
        return SimResultPayloads::Append(m_resultType, context, out);
    }
    // The count goes ahead of the points, which are copied as they lie in memory. The images
    // follow when at least one is present; otherwise the body ends with the last point.
    SimAppendValue(out, static_cast<int32_t>(m_frame.points.size()));
    const unsigned char* points = reinterpret_cast<const unsigned char*>(m_frame.points.data());
    out.insert(out.end(), points, points + m_frame.points.size() * sizeof(SKtNL3DPosition));
    if (!m_frame.leftImage.empty() || !m_frame.rightImage.empty())
        m_frame.AppendImages(out);
    return true;
}

bool CSimDevice::_BuildResultFrame(uint64_t frameNumber, std::vector<unsigned char>& frame)
{
    // The payload is built in place behind an empty frame of the same command, whose
    // length field and tail are then set: one copy of the frame's bytes, not two.
    const unsigned int uniqueId = m_config.protocolVersion >= g_nKtFirstUniqueIdVersion ? 0 : RawTimeStamp(frameNumber);
    frame.clear();
    CKtPackageParser::AppendFrame(SKtCommand(5, 6, 4, uniqueId), nullptr, 0, frame);
    // Cuts the tail off the empty frame, so that the payload lands directly behind the header.
    frame.resize(g_nKtFrameHeaderSize);
    if (!_AppendResultPayload(frameNumber, frame))
        return false;
    // Counts the payload alone, without header and tail, and is known only now that the payload is
    // complete.
    const uint32_t length = static_cast<uint32_t>(frame.size() - g_nKtFrameHeaderSize);
    memcpy(frame.data() + g_nKtFrameLengthOffset, &length, sizeof(length));
    frame.insert(frame.end(), g_szKtFrameTailTag, g_szKtFrameTailTag + g_nKtFrameTrailerSize);
    return true;
}

// The number of frames after which the body repeats: 1 for a fixed body, 0 where frames must not
// be kept because the body is built from the frame number, otherwise the source's own period. The
// caller holds m_buildLock.
uint64_t CSimDevice::_BodyPeriod() const
{
    if (!m_resultBody.empty())
        return 1;
    if (SimResultPayloads::Serves(m_resultType))
        return 0;
    return m_source->RepeatPeriod();
}

// The result points into the kept frames or to m_streamFrame and is good until the next call; null
// means that no frame could be made. The kept frames are used without a lock, so calls must not
// overlap.
const std::vector<unsigned char>* CSimDevice::_StreamFrame(uint64_t frameNumber)
{
    uint64_t period = 0;
    uint64_t version = 0;
    {
        // Period and version are read together so that they describe the same body. If the body
        // changes right after, a new frame may be kept under the old version, but the next call
        // sees the difference and clears it.
        std::lock_guard<std::mutex> lock(m_buildLock);
        period = _BodyPeriod();
        version = m_bodyVersion;
    }
    if (version != m_keptVersion)
    {
        m_keptFrames.clear();
        // A period of 0 or above 4096 leaves no slots, which turns keeping off until the version
        // changes again.
        m_keptFrames.resize(period <= kMaxKeptFrames ? static_cast<size_t>(period) : 0);
        m_keptVersion = version;
        m_keepFrames = !m_keptFrames.empty();
    }
    if (!m_keepFrames)
        return _BuildResultFrame(frameNumber, m_streamFrame) ? &m_streamFrame : nullptr;
    // With a period of 10, frames 3, 13 and 23 share slot 3: the first builds it and the others
    // only patch its counters.
    std::vector<unsigned char>& kept = m_keptFrames[static_cast<size_t>(frameNumber % m_keptFrames.size())];
    if (!kept.empty())
    {
        // Only the counters differ from the frame one period earlier.
        if (m_config.protocolVersion >= g_nKtFirstUniqueIdVersion)
        {
            const uint32_t counters[2] = {RawTimeStamp(frameNumber), RawFrameIndex(frameNumber)};
            memcpy(kept.data() + g_nKtFrameHeaderSize + sizeof(kTimeHeaderWord), counters, sizeof counters);
        }
        else
        {
            const uint32_t uniqueId = RawTimeStamp(frameNumber);
            memcpy(kept.data() + g_nKtFrameUniqueIdOffset, &uniqueId, sizeof uniqueId);
        }
        return &kept;
    }
    const bool built = _BuildResultFrame(frameNumber, kept);
    // The size of the frame just built stands for every slot: 20000 bytes at a period of 1000
    // would need 20000000, more than the 16777216 allowed, so keeping is given up.
    if (!built || kept.size() * m_keptFrames.size() > kMaxKeptBytes)
    {
        // kept refers to a slot, so its bytes are moved out before the slots are cleared; this
        // frame then goes out from m_streamFrame.
        m_streamFrame.swap(kept);
        m_keptFrames.clear();
        m_keepFrames = false;
    }
    return !built ? nullptr : m_keepFrames ? &kept : &m_streamFrame;
}

CSimPacedStream::EStep CSimDevice::_SendResult(uint64_t frameNumber)
{
    const std::vector<unsigned char>* frame = _StreamFrame(frameNumber);
    if (!frame)
        return CSimPacedStream::eStepEnd;
    {
        // The hook runs ahead of the send, so it is also called for a frame whose send then fails.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_hook)
            m_hook(frameNumber);
    }
    // No wait for a client here: the paced stream waits for one itself and must stay stoppable.
    return m_stream.Send(*frame) ? CSimPacedStream::eStepSent : CSimPacedStream::eStepRetry;
}
