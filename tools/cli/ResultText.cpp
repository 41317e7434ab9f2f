#include "tools/cli/ResultText.h"

#include <cstdio>

#include "KtResultCodes.h"

namespace
{
struct SCodeName
{
    int code;
    const char* name;
    const char* meaning;
};

const SCodeName g_codeNames[] = {
    {KT_OK, "KT_OK", "success"},
    {KT_E_ARGUMENT, "KT_E_ARGUMENT", "arguments refused"},
    {KT_E_SENSOR_BUSY, "KT_E_SENSOR_BUSY", "the sensor is busy"},
    {KT_E_STORED_DATA, "KT_E_STORED_DATA", "stored data not received"},
    {KT_E_NOT_SUPPORTED_BY_OBJECT, "KT_E_NOT_SUPPORTED_BY_OBJECT", "not supported by the detect object"},
    {KT_E_RESULT_DATA_MISSING, "KT_E_RESULT_DATA_MISSING", "result data missing"},
    {KT_E_RESULT_DATA_SHORT, "KT_E_RESULT_DATA_SHORT", "result data too short"},
    {KT_E_RESULT_DATA_UNREADABLE, "KT_E_RESULT_DATA_UNREADABLE", "result data unreadable"},
    {KT_E_NET_THIRD_ADDRESS, "KT_E_NET_THIRD_ADDRESS", "network settings invalid"},
    {KT_E_NET_ADDRESS, "KT_E_NET_ADDRESS", "network address invalid"},
    {KT_E_NET_MASK, "KT_E_NET_MASK", "network mask invalid"},
    {KT_E_TCP_SEND_BROKEN, "KT_E_TCP_SEND_BROKEN", "TCP send broken"},
    {KT_E_TCP_NULL_DATA, "KT_E_TCP_NULL_DATA", "no data to send"},
    {KT_E_TCP_CREATE, "KT_E_TCP_CREATE", "TCP client cannot be created"},
    {KT_E_TCP_CONNECT, "KT_E_TCP_CONNECT", "no TCP connection to the sensor"},
    {KT_E_NO_FRAME_BLOCK, "KT_E_NO_FRAME_BLOCK", "no memory for an outgoing frame"},
    {KT_E_NO_DETECT_RESULT, "KT_E_NO_DETECT_RESULT", "no result made"},
    {KT_E_RESULT_QUEUE_EMPTY, "KT_E_RESULT_QUEUE_EMPTY", "result queue empty"},
    {KT_E_REPLY_LENGTH, "KT_E_REPLY_LENGTH", "reply of the wrong length"},
    {KT_E_REPLY_MISSING, "KT_E_REPLY_MISSING", "reply missing"},
    {KT_E_UNKNOWN_COMMAND, "KT_E_UNKNOWN_COMMAND", "command unknown"},
    {KT_E_NO_CAPTURE_STREAM, "KT_E_NO_CAPTURE_STREAM", "no capture stream runs"},
    {KT_E_STREAMING, "KT_E_STREAMING", "refused while a stream runs"},
    {KT_E_LASER_BODY_SHORT, "KT_E_LASER_BODY_SHORT", "laser points shorter than their count"},
    {KT_E_KEPT_PACKET_UNREADABLE, "KT_E_KEPT_PACKET_UNREADABLE", "kept packet unreadable"},
    {KT_E_DATA_MISSING, "KT_E_DATA_MISSING", "image or result data missing"},
    {KT_E_BROKEN, "KT_E_BROKEN", "connection to the sensor broken"},
    {KT_E_TIMEOUT, "KT_E_TIMEOUT", "no answer within the time-out"},
    {KT_E_NOT_SUPPORTED, "KT_E_NOT_SUPPORTED", "not supported by this device"},
};
} // namespace

std::string ResultText(int code)
{
    for (const SCodeName& entry : g_codeNames)
        if (entry.code == code)
            return std::string(entry.meaning) + ", " + entry.name + " (" + std::to_string(code) + ")";
    return "sensor status " + std::to_string(code);
}

int ReportFailure(const std::string& what, int code)
{
    std::fprintf(stderr, "tavix: %s failed: %s\n", what.c_str(), ResultText(code).c_str());
    return 1;
}

int ReportError(const std::string& message)
{
    std::fprintf(stderr, "tavix: %s\n", message.c_str());
    return 1;
}
