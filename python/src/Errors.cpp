/*
 * Carries the library's result codes into Python, as exceptions and as values. CheckResult turns a
 * failure code into a CCallFailure, which travels up through the C++ frames to pybind11. There the
 * translator that BindErrors registers asks the Python package for the matching exception object
 * and raises it. The same codes are also published as an enum, with two lookup functions for their
 * names and texts.
 */
#include "Errors.h"

#include "Bindings.h"
#include "KtResultCodes.h"

namespace py = pybind11;

// Only KT_OK passes; a status reported by the sensor throws just like the library's own codes. The
// text is copied into the exception, so what need not outlive the call, but it must not be null.
void CheckResult(int code, const char* what)
{
    if (code != KT_OK)
        throw CCallFailure(code, what);
}

void BindErrors(py::module_& module)
{
    // pybind11 offers every escaping C++ exception to its translators in turn. Rethrowing is the
    // way to learn the type, and only CCallFailure is caught: anything else leaves the lambda
    // again and goes on to the next translator. Catching more here would hide those exceptions
    // from their own handlers.
    py::register_exception_translator([](std::exception_ptr failure) {
        try
        {
            if (failure)
                std::rethrow_exception(failure);
        }
        catch (const CCallFailure& call)
        {
            py::object error = py::module_::import("kttavix.errors").attr("error_for")(call.Code(), call.what());
            // The type is taken from the object itself, so an except clause matches whichever
            // class error_for chose. PyErr_SetObject adds its own references, so error may drop
            // its one at the end of the block.
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
    // py::arithmetic lets the members be compared and combined with plain integers. The list is
    // kept by hand: a code left out still raises through CheckResult but has no named member.
    py::enum_<EKtResultCode>(module, "ResultCode", py::arithmetic(), "The library's result codes.")
        .value("KT_OK", KT_OK)
        .value("KT_E_ARGUMENT", KT_E_ARGUMENT)
        .value("KT_E_SENSOR_BUSY", KT_E_SENSOR_BUSY)
        .value("KT_E_STORED_DATA", KT_E_STORED_DATA)
        .value("KT_E_NOT_SUPPORTED_BY_OBJECT", KT_E_NOT_SUPPORTED_BY_OBJECT)
        .value("KT_E_RESULT_DATA_MISSING", KT_E_RESULT_DATA_MISSING)
        .value("KT_E_RESULT_DATA_SHORT", KT_E_RESULT_DATA_SHORT)
        .value("KT_E_RESULT_DATA_UNREADABLE", KT_E_RESULT_DATA_UNREADABLE)
        .value("KT_E_NET_THIRD_ADDRESS", KT_E_NET_THIRD_ADDRESS)
        .value("KT_E_NET_ADDRESS", KT_E_NET_ADDRESS)
        .value("KT_E_NET_MASK", KT_E_NET_MASK)
        .value("KT_E_TCP_SEND_BROKEN", KT_E_TCP_SEND_BROKEN)
        .value("KT_E_TCP_NULL_DATA", KT_E_TCP_NULL_DATA)
        .value("KT_E_TCP_CREATE", KT_E_TCP_CREATE)
        .value("KT_E_TCP_CONNECT", KT_E_TCP_CONNECT)
        .value("KT_E_CALLBACK_THREAD", KT_E_CALLBACK_THREAD)
        .value("KT_E_RECOVERING", KT_E_RECOVERING)
        .value("KT_E_STREAM_STOPPED", KT_E_STREAM_STOPPED)
        .value("KT_E_EXCEPTION", KT_E_EXCEPTION)
        .value("KT_E_NO_FRAME_BLOCK", KT_E_NO_FRAME_BLOCK)
        .value("KT_E_NO_DETECT_RESULT", KT_E_NO_DETECT_RESULT)
        .value("KT_E_RESULT_QUEUE_EMPTY", KT_E_RESULT_QUEUE_EMPTY)
        .value("KT_E_REPLY_LENGTH", KT_E_REPLY_LENGTH)
        .value("KT_E_REPLY_MISSING", KT_E_REPLY_MISSING)
        .value("KT_E_UNKNOWN_COMMAND", KT_E_UNKNOWN_COMMAND)
        .value("KT_E_NO_CAPTURE_STREAM", KT_E_NO_CAPTURE_STREAM)
        .value("KT_E_STREAMING", KT_E_STREAMING)
        .value("KT_E_LASER_BODY_SHORT", KT_E_LASER_BODY_SHORT)
        .value("KT_E_KEPT_PACKET_UNREADABLE", KT_E_KEPT_PACKET_UNREADABLE)
        .value("KT_E_DATA_MISSING", KT_E_DATA_MISSING)
        .value("KT_E_BROKEN", KT_E_BROKEN)
        .value("KT_E_TIMEOUT", KT_E_TIMEOUT)
        .value("KT_E_NOT_SUPPORTED", KT_E_NOT_SUPPORTED);
    // Takes an int and not the enum, so that a status from the sensor, which has no member in
    // ResultCode, can be looked up as well.
    module.def(
        "result_code_name", [](int code) { return KtResultCodeName(code); }, py::arg("code"),
        "The result code's name (\"KT_E_TIMEOUT\"), or \"sensor status\" for a code the sensor reported.");
    module.def(
        "result_code_text", [](int code) { return KtResultCodeText(code); }, py::arg("code"),
        "One line saying what the result code means.");
}
