// The result bodies of the emulated sensor's shape and object detections, made from its
// scene: circles are the upright cylinders under the laser line, infrared marks are the
// scene's fixed marks (drawn in its images), 3D objects are the boxes under the laser line.
#ifndef SIM_RESULT_PAYLOADS_H
#define SIM_RESULT_PAYLOADS_H

#include <cstdint>
#include <vector>

#include "KtCommon.h"
#include "tools/sim/lib/SimDeviceSource.h"

// What a body is made from: the frame's number and laser frame (its images travel with the
// result) and the geometry the sensor reports.
struct SSimResultContext
{
    uint64_t frameNumber;
    const SSimLaserFrame* laser;  // not owned
    const double* qMatrix;        // 16 doubles, row-major
    unsigned int fixDisparity;
    bool timeHeader;              // the payload already begins with the 12-byte time header
};

namespace SimResultPayloads
{
// True for the detect types whose bodies are made here (11, 12, 18, 19).
bool Serves(unsigned int detectType);
// Appends the body of detectType for the frame; false for a type not served here.
bool Append(unsigned int detectType, const SSimResultContext& context, std::vector<unsigned char>& out);
}

#endif
