// Failures of library calls, raised in Python as the exception classes of kttavix.errors.
#ifndef KTPY_ERRORS_H
#define KTPY_ERRORS_H

#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

// A library call that returned a failure code; the module's translator turns it into
// kttavix.errors.error_for(code, what).
class CCallFailure : public std::runtime_error
{
public:
    CCallFailure(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

// Throws CCallFailure for any code but KT_OK; what names the operation ("set frame_rate").
void CheckResult(int code, const char* what);

#endif
