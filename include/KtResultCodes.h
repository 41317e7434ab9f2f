// Result codes of the SDK. Operations return 0 for success, one of these for a
// failure of the library, or the sensor's own nonzero status code (passed through).
#ifndef KT_RESULT_CODES_H
#define KT_RESULT_CODES_H

#include "KtExport.h"

enum EKtResultCode
{
    KT_OK = 0,
    KT_E_ARGUMENT = -1,                   // refused arguments (detect objects, some readers)
    KT_E_SENSOR_BUSY = -10014,            // the sensor's own busy code
    KT_E_STORED_DATA = -59986,            // stored data not received, no buffer, or wrong length
    KT_E_NOT_SUPPORTED_BY_OBJECT = -59994,// QueryAlgo of a detect object
    KT_E_RESULT_DATA_MISSING = -59996,
    KT_E_RESULT_DATA_SHORT = -59997,
    KT_E_RESULT_DATA_UNREADABLE = -59998,
    KT_E_NET_THIRD_ADDRESS = -69990,      // IsValidEthernetInfo: third address not usable
    KT_E_NET_ADDRESS = -69991,            // IsValidEthernetInfo: address not usable
    KT_E_NET_MASK = -69992,               // IsValidEthernetInfo: mask starts with a zero byte
    KT_E_TCP_SEND_BROKEN = -69995,
    KT_E_TCP_NULL_DATA = -69996,
    KT_E_TCP_CREATE = -69998,             // TCP client cannot be created
    KT_E_TCP_CONNECT = -69999,            // TCP connection to the sensor cannot be made
    KT_E_CALLBACK_THREAD = -79940,        // a command that waits for the sensor, issued from a callback (receive thread)
    KT_E_RECOVERING = -79941,             // no result yet: the connection is being restored (stream recovery)
    KT_E_STREAM_STOPPED = -79942,         // a wait for a result ended because the stream was stopped
    KT_E_EXCEPTION = -79943,              // an exception in the library or in host code ended the operation
    KT_E_NO_FRAME_BLOCK = -79950,         // no memory block for an outgoing frame
    KT_E_NO_DETECT_RESULT = -79952,       // the factory made no result for a one-shot detection
    KT_E_RESULT_QUEUE_EMPTY = -79953,     // result event set but queue empty
    KT_E_REPLY_LENGTH = -79954,           // "ParseData Length Error"
    KT_E_REPLY_MISSING = -79955,          // "Invalid ParseData"
    KT_E_UNKNOWN_COMMAND = -79967,        // command not in the table, or frame not built
    KT_E_NO_CAPTURE_STREAM = -79970,
    KT_E_STREAMING = -79971,              // refused while a detection or capture stream runs
    KT_E_LASER_BODY_SHORT = -79982,       // laser point body shorter than its count
    KT_E_KEPT_PACKET_UNREADABLE = -79991,
    KT_E_DATA_MISSING = -79993,           // image or result data missing, null out-pointer, bad 3D model args
    KT_E_BROKEN = -79996,                 // connection to the sensor broken (or no connection)
    KT_E_TIMEOUT = -79997,                // no end report, or no result, within the time-out
    KT_E_NOT_SUPPORTED = -80000           // not supported by this device or detect object
};

// What KtResultCodeName returns for a code the library does not define: the sensor's
// own status, passed through.
#define KT_SENSOR_STATUS_NAME "sensor status"

// The code's name as declared above ("KT_E_TIMEOUT"), or KT_SENSOR_STATUS_NAME for a code
// the library does not define. Never null; the text is static. Any thread.
KT_EXTERN_C const char* KtResultCodeName(int code);
// One line saying what the code means ("no answer within the time-out"); a code the
// library does not define is described as the sensor's own status. Never null; static.
// Any thread.
KT_EXTERN_C const char* KtResultCodeText(int code);

#endif
