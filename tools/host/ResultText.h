// Names of the library's result codes, for the tool's one-line error messages.
#ifndef HOST_RESULT_TEXT_H
#define HOST_RESULT_TEXT_H

#include <string>

// "no answer within the time-out, KT_E_TIMEOUT (-79997)" for a code of the library,
// "status -123 reported by the sensor" for one the sensor reported.
std::string ResultText(int code);

// Prints "tavix: <what> failed: <code text>" on stderr and returns the exit status 1.
int ReportFailure(const std::string& what, int code);
// Prints "tavix: <message>" on stderr and returns the exit status 1.
int ReportError(const std::string& message);

#endif
