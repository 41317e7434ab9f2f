// The parts of the kttavix._core module, each binding one area of the library.
#ifndef KTPY_BINDINGS_H
#define KTPY_BINDINGS_H

#include <string>

#include <pybind11/pybind11.h>

#include "KtCommon.h"

void BindErrors(pybind11::module_& module);
void BindDiscovery(pybind11::module_& module);
void BindFrames(pybind11::module_& module);
void BindDevice(pybind11::module_& module);

// A NUL-terminated text of a fixed-size field, read no further than the field.
std::string FieldText(const char* field, size_t size);

#endif
