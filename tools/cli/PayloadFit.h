// Whether a streamed result payload has the layout of the detect type it is decoded as.
// The decoders take whatever bytes come and never read past them, so a payload of another
// type still makes a result, of nonsense values; this walks the payload by the type's
// layout instead and says whether its counts, records and images account for it exactly.
#ifndef CLI_PAYLOAD_FIT_H
#define CLI_PAYLOAD_FIT_H

#include <cstddef>
#include <cstdint>

// The payload of a whole frame ("cmds" to "cmde") when it is a result packet (5, 6, 4):
// true with payload and length set; false for other frames and frames cut short.
bool ResultPayloadOf(const unsigned char* frame, size_t frameLength, const unsigned char*& payload,
                     uint32_t& length);

// True when the payload has the layout of detectType's results (laser lines, 3D objects,
// circles, infrared marks), or when this tool knows no layout for the type.
bool PayloadFitsType(unsigned int detectType, const unsigned char* payload, size_t length);

// What the results of detectType are, in words ("laser lines", "circles"...).
const char* DetectTypeWords(unsigned int detectType);

#endif
