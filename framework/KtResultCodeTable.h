// The one list of the library's result codes: each code of KtResultCodes.h with the line
// that says what it means. KT_RESULT_CODE_ROWS(ROW) expands ROW(name, text) once per code;
// the name and text functions and the Python enumeration are built from it, so adding a
// code is declaring it in the public header and adding its row here.
#ifndef KT_FRAMEWORK_RESULT_CODE_TABLE_H
#define KT_FRAMEWORK_RESULT_CODE_TABLE_H

#include "KtResultCodes.h"

#define KT_RESULT_CODE_ROWS(ROW) \
    ROW(KT_OK, "success") \
    ROW(KT_E_ARGUMENT, "an argument was refused") \
    ROW(KT_E_SENSOR_BUSY, "the sensor is busy") \
    ROW(KT_E_STORED_DATA, "stored data not received, no buffer for it, or of the wrong length") \
    ROW(KT_E_NOT_SUPPORTED_BY_OBJECT, "not supported by the detect object") \
    ROW(KT_E_RESULT_DATA_MISSING, "the result carries no data") \
    ROW(KT_E_RESULT_DATA_SHORT, "the result data is too short") \
    ROW(KT_E_RESULT_DATA_UNREADABLE, "the result data cannot be read") \
    ROW(KT_E_NET_THIRD_ADDRESS, "the third network address is not usable") \
    ROW(KT_E_NET_ADDRESS, "the network address is not usable") \
    ROW(KT_E_NET_MASK, "the network mask is not usable") \
    ROW(KT_E_TCP_SEND_BROKEN, "sending to the sensor failed") \
    ROW(KT_E_TCP_NULL_DATA, "there was no data to send") \
    ROW(KT_E_TCP_CREATE, "the TCP client cannot be created") \
    ROW(KT_E_TCP_CONNECT, "no TCP connection to the sensor can be made") \
    ROW(KT_E_CALLBACK_THREAD, "a command that waits for the sensor was issued from a callback, on the receive thread") \
    ROW(KT_E_RECOVERING, "no result yet: the connection to the sensor is being restored") \
    ROW(KT_E_STREAM_STOPPED, "the wait for a result ended because the stream was stopped") \
    ROW(KT_E_EXCEPTION, "an exception in the library or in host code ended the operation") \
    ROW(KT_E_NO_FRAME_BLOCK, "no memory for an outgoing frame") \
    ROW(KT_E_NO_DETECT_RESULT, "no result was made for the detection") \
    ROW(KT_E_RESULT_QUEUE_EMPTY, "the result queue is empty") \
    ROW(KT_E_REPLY_LENGTH, "the sensor's reply has the wrong length") \
    ROW(KT_E_REPLY_MISSING, "the sensor's reply is missing") \
    ROW(KT_E_UNKNOWN_COMMAND, "the command is unknown") \
    ROW(KT_E_NO_CAPTURE_STREAM, "no capture stream runs") \
    ROW(KT_E_STREAMING, "refused while a detection or capture stream runs") \
    ROW(KT_E_LASER_BODY_SHORT, "the laser points are fewer than their count") \
    ROW(KT_E_KEPT_PACKET_UNREADABLE, "the kept packet cannot be read") \
    ROW(KT_E_DATA_MISSING, "image or result data missing, or an output pointer is null") \
    ROW(KT_E_BROKEN, "there is no connection to the sensor, or it broke") \
    ROW(KT_E_TIMEOUT, "no answer within the time-out") \
    ROW(KT_E_NOT_SUPPORTED, "not supported by this device or detect object")

#endif
