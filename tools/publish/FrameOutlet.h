// A part of the publisher that sees every laser result of every sensor session, such as
// a sender of the points to other machines.
#ifndef PUBLISH_FRAME_OUTLET_H
#define PUBLISH_FRAME_OUTLET_H

#include <cstdint>
#include <string>
#include <vector>

#include "KtTavix.h"
#include "tools/publish/PublishMessages.h"

// Called on the session's own thread (one per sensor, so from several threads at once for
// several sensors); each call must return quickly, or the sensor's queue fills.
class IFrameOutlet
{
public:
    virtual ~IFrameOutlet() = default;
    // One laser result, borrowed for the call (still held by the session, released after
    // the call): its points decoded in the eData3DPosition layout (count of them, 0 for
    // none), and the host time at which its frame arrived.
    virtual void OnLaserFrame(const std::string& sensor, IKtDetectLaserResult* result, const SKtNL3DPosition* points,
                              int count, uint64_t hostTime) = 0;
    // Appends this part's counters of the sensor to its health message, once a second.
    virtual void AddHealthFields(const std::string& sensor, std::vector<SHealthField>& fields) = 0;
};

#endif
