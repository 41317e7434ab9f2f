/*
 * Carries failed library calls over to Python: CheckResult throws a CCallFailure, and the
 * translator that BindErrors registers turns it into the exception object chosen by
 * kttavix.errors, while the codes, their names and their texts are exposed as well.
 */
#include "Errors.h"

#include "Bindings.h"
#include "KtResultCodes.h"

namespace py = pybind11;

void CheckResult(int code, const char* what)
{
    if (code != KT_OK)
        throw CCallFailure(code, what);
}

void BindErrors(py::module_& module)
{
    py::register_exception_translator([](std::exception_ptr failure) {
        try
        {
            // An exception of another type leaves this lambda again, and pybind11 then offers it
            // to the next translator.
            if (failure)
                std::rethrow_exception(failure);
        }
        catch (const CCallFailure& call)
        {
            py::object error = py::module_::import("kttavix.errors").attr("error_for")(call.Code(), call.what());
            // The error is raised under its own type, so error_for alone decides which class
            // Python code catches.
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
    // The enumeration is built from the library's one table of codes.
    py::enum_<EKtResultCode> codes(module, "ResultCode", py::arithmetic(), "The library's result codes.");
#define KT_PYTHON_RESULT_CODE(name, number, text) codes.value(#name, name, text);
    KT_RESULT_CODE_LIST(KT_PYTHON_RESULT_CODE)
#undef KT_PYTHON_RESULT_CODE
    module.def(
        "result_code_name", [](int code) { return KtResultCodeName(code); }, py::arg("code"),
        "The result code's name (\"KT_E_TIMEOUT\"), or \"sensor status\" for a code the sensor reported.");
    module.def(
        "result_code_text", [](int code) { return KtResultCodeText(code); }, py::arg("code"),
        "One line saying what the result code means.");
}
