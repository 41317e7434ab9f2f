// numpy arrays that are views on memory a library object owns: no copy, read-only, and
// the array's base holds a reference on the owner, so the memory lives as long as any
// array (or view of one) refers to it.
#ifndef KTPY_ARRAYS_H
#define KTPY_ARRAYS_H

#include <vector>

#include <pybind11/numpy.h>

#include "KtMemory.h"
#include "KtUnknown.h"

// A read-only view of shape and strides (bytes) on data; owner (which keeps data valid)
// gets one reference of the array's own. data may be null only for an empty shape.
pybind11::array ViewOn(IKtUnknown* owner, const pybind11::dtype& type, const std::vector<pybind11::ssize_t>& shape,
                       const std::vector<pybind11::ssize_t>& strides, const void* data);

// An image as such a view (H x W, or H x W x 3 for colour) that takes over the caller's
// reference on surface; None for a null surface.
pybind11::object SurfaceView(IKtSurface* surface);

#endif
