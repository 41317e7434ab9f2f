/*
 * Translates numeric result codes into a constant name and a readable explanation. Both public
 * functions go through one lookup over one constant table, so the name and the text of a code come
 * from the same row. A code without a row is not an error: it is taken to be a status the sensor
 * itself reported, and each function then answers with its own fallback string.
 */
#include "KtResultCodes.h"

namespace
{
// The fields are filled by position, in the order code, name, text. The name is spelled by hand
// next to the constant, so renaming a constant means changing the string too.
struct SResultCodeRow
{
    int code;
    const char* name;
    const char* text;
};

// Every code of KtResultCodes.h: adding a code is adding its row here.
const SResultCodeRow g_resultCodes[] = {
    {KT_OK, "KT_OK", "success"},
    {KT_E_ARGUMENT, "KT_E_ARGUMENT", "an argument was refused"},
    {KT_E_SENSOR_BUSY, "KT_E_SENSOR_BUSY", "the sensor is busy"},
    {KT_E_STORED_DATA, "KT_E_STORED_DATA", "stored data not received, no buffer for it, or of the wrong length"},
    {KT_E_NOT_SUPPORTED_BY_OBJECT, "KT_E_NOT_SUPPORTED_BY_OBJECT", "not supported by the detect object"},
    {KT_E_RESULT_DATA_MISSING, "KT_E_RESULT_DATA_MISSING", "the result carries no data"},
    {KT_E_RESULT_DATA_SHORT, "KT_E_RESULT_DATA_SHORT", "the result data is too short"},
    {KT_E_RESULT_DATA_UNREADABLE, "KT_E_RESULT_DATA_UNREADABLE", "the result data cannot be read"},
    {KT_E_NET_THIRD_ADDRESS, "KT_E_NET_THIRD_ADDRESS", "the third network address is not usable"},
    {KT_E_NET_ADDRESS, "KT_E_NET_ADDRESS", "the network address is not usable"},
    {KT_E_NET_MASK, "KT_E_NET_MASK", "the network mask is not usable"},
    {KT_E_TCP_SEND_BROKEN, "KT_E_TCP_SEND_BROKEN", "sending to the sensor failed"},
    {KT_E_TCP_NULL_DATA, "KT_E_TCP_NULL_DATA", "there was no data to send"},
    {KT_E_TCP_CREATE, "KT_E_TCP_CREATE", "the TCP client cannot be created"},
    {KT_E_TCP_CONNECT, "KT_E_TCP_CONNECT", "no TCP connection to the sensor can be made"},
    {KT_E_CALLBACK_THREAD, "KT_E_CALLBACK_THREAD",
     "a command that waits for the sensor was issued from a callback, on the receive thread"},
    {KT_E_RECOVERING, "KT_E_RECOVERING", "no result yet: the connection to the sensor is being restored"},
    {KT_E_STREAM_STOPPED, "KT_E_STREAM_STOPPED", "the wait for a result ended because the stream was stopped"},
    {KT_E_EXCEPTION, "KT_E_EXCEPTION", "an exception in the library or in host code ended the operation"},
    {KT_E_NO_FRAME_BLOCK, "KT_E_NO_FRAME_BLOCK", "no memory for an outgoing frame"},
    {KT_E_NO_DETECT_RESULT, "KT_E_NO_DETECT_RESULT", "no result was made for the detection"},
    {KT_E_RESULT_QUEUE_EMPTY, "KT_E_RESULT_QUEUE_EMPTY", "the result queue is empty"},
    {KT_E_REPLY_LENGTH, "KT_E_REPLY_LENGTH", "the sensor's reply has the wrong length"},
    {KT_E_REPLY_MISSING, "KT_E_REPLY_MISSING", "the sensor's reply is missing"},
    {KT_E_UNKNOWN_COMMAND, "KT_E_UNKNOWN_COMMAND", "the command is unknown"},
    {KT_E_NO_CAPTURE_STREAM, "KT_E_NO_CAPTURE_STREAM", "no capture stream runs"},
    {KT_E_STREAMING, "KT_E_STREAMING", "refused while a detection or capture stream runs"},
    {KT_E_LASER_BODY_SHORT, "KT_E_LASER_BODY_SHORT", "the laser points are fewer than their count"},
    {KT_E_KEPT_PACKET_UNREADABLE, "KT_E_KEPT_PACKET_UNREADABLE", "the kept packet cannot be read"},
    {KT_E_DATA_MISSING, "KT_E_DATA_MISSING", "image or result data missing, or an output pointer is null"},
    {KT_E_BROKEN, "KT_E_BROKEN", "there is no connection to the sensor, or it broke"},
    {KT_E_TIMEOUT, "KT_E_TIMEOUT", "no answer within the time-out"},
    {KT_E_NOT_SUPPORTED, "KT_E_NOT_SUPPORTED", "not supported by this device or detect object"},
};

// Scans from the top and returns the first row whose code is equal, or null when there is none. If
// two constants shared a value, the later row would never be reached.
const SResultCodeRow* FindResultCode(int code)
{
    // Iterates by reference because the address of the row is returned; a copy made by the loop
    // would be gone after the return.
    for (const SResultCodeRow& row : g_resultCodes)
        if (row.code == code)
            return &row;
    return nullptr;
}
} // namespace

// KT_E_TIMEOUT gives "KT_E_TIMEOUT", while a number without a row gives KT_SENSOR_STATUS_NAME.
const char* KtResultCodeName(int code)
{
    const SResultCodeRow* row = FindResultCode(code);
    return row ? row->name : KT_SENSOR_STATUS_NAME;
}

// Callers get a usable sentence for every int, since the null from the lookup is replaced here.
const char* KtResultCodeText(int code)
{
    const SResultCodeRow* row = FindResultCode(code);
    return row ? row->text : "a status code of the sensor's own, passed on by the library";
}
