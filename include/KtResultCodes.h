// Result codes of the SDK. Operations return 0 for success, one of these for a
// failure of the library, or the sensor's own nonzero status code (passed through).
#ifndef KT_RESULT_CODES_H
#define KT_RESULT_CODES_H

#include "KtExport.h"

// The one list of the library's result codes: KT_RESULT_CODE_LIST(ROW) expands
// ROW(name, number, text) once per code, text saying what the code means. The enumeration
// below, the name and text functions and the Python enumeration are all built from it, so
// adding a code is adding its row.
#define KT_RESULT_CODE_LIST(ROW) \
    ROW(KT_OK, 0, "success") \
    ROW(KT_E_ARGUMENT, -1, "an argument was refused") \
    ROW(KT_E_SENSOR_BUSY, -10014, "the sensor is busy") \
    ROW(KT_E_STORED_DATA, -59986, "stored data not received, no buffer for it, or of the wrong length") \
    ROW(KT_E_NOT_SUPPORTED_BY_OBJECT, -59994, "not supported by the detect object") \
    ROW(KT_E_RESULT_DATA_MISSING, -59996, "the result carries no data") \
    ROW(KT_E_RESULT_DATA_SHORT, -59997, "the result data is too short") \
    ROW(KT_E_RESULT_DATA_UNREADABLE, -59998, "the result data cannot be read") \
    ROW(KT_E_NET_THIRD_ADDRESS, -69990, "the third network address is not usable") \
    ROW(KT_E_NET_ADDRESS, -69991, "the network address is not usable") \
    ROW(KT_E_NET_MASK, -69992, "the network mask is not usable") \
    ROW(KT_E_TCP_SEND_BROKEN, -69995, "sending to the sensor failed") \
    ROW(KT_E_TCP_NULL_DATA, -69996, "there was no data to send") \
    ROW(KT_E_TCP_CREATE, -69998, "the TCP client cannot be created") \
    ROW(KT_E_TCP_CONNECT, -69999, "no TCP connection to the sensor can be made") \
    ROW(KT_E_CALLBACK_THREAD, -79940, "a command that waits for the sensor was issued from a callback, on the receive thread") \
    ROW(KT_E_RECOVERING, -79941, "no result yet: the connection to the sensor is being restored") \
    ROW(KT_E_STREAM_STOPPED, -79942, "the wait for a result ended because the stream was stopped") \
    ROW(KT_E_EXCEPTION, -79943, "an exception in the library or in host code ended the operation") \
    ROW(KT_E_NO_FRAME_BLOCK, -79950, "no memory for an outgoing frame") \
    ROW(KT_E_NO_DETECT_RESULT, -79952, "no result was made for the detection") \
    ROW(KT_E_RESULT_QUEUE_EMPTY, -79953, "the result queue is empty") \
    ROW(KT_E_REPLY_LENGTH, -79954, "the sensor's reply has the wrong length") \
    ROW(KT_E_REPLY_MISSING, -79955, "the sensor's reply is missing") \
    ROW(KT_E_UNKNOWN_COMMAND, -79967, "the command is unknown") \
    ROW(KT_E_NO_CAPTURE_STREAM, -79970, "no capture stream runs") \
    ROW(KT_E_STREAMING, -79971, "refused while a detection or capture stream runs") \
    ROW(KT_E_LASER_BODY_SHORT, -79982, "the laser points are fewer than their count") \
    ROW(KT_E_KEPT_PACKET_UNREADABLE, -79991, "the kept packet cannot be read") \
    ROW(KT_E_DATA_MISSING, -79993, "image or result data missing, or an output pointer is null") \
    ROW(KT_E_BROKEN, -79996, "there is no connection to the sensor, or it broke") \
    ROW(KT_E_TIMEOUT, -79997, "no answer within the time-out") \
    ROW(KT_E_NOT_SUPPORTED, -80000, "not supported by this device or detect object")

#define KT_RESULT_CODE_ENUMERATOR(name, number, text) name = number,
enum EKtResultCode
{
    KT_RESULT_CODE_LIST(KT_RESULT_CODE_ENUMERATOR)
};
#undef KT_RESULT_CODE_ENUMERATOR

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
