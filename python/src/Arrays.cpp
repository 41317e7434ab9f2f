/*
 * Wraps library-owned memory in numpy arrays without copying: SurfaceView picks shape and strides
 * from an image's format, and ViewOn ties the array to a reference on the owner.
 */
#include "Arrays.h"

#include "Held.h"

namespace py = pybind11;

py::array ViewOn(IKtUnknown* owner, const py::dtype& type, const std::vector<py::ssize_t>& shape,
                 const std::vector<py::ssize_t>& strides, const void* data)
{
    // numpy needs an address even for an empty array.
    static const double kEmpty[1] = {0.0};
    owner->AddRef();
    py::capsule base(owner, [](void* held) { static_cast<IKtUnknown*>(held)->Release(); });
    // Given a base, pybind11 wraps data instead of copying it, but marks the array writeable, so
    // the flag is cleared below.
    py::array view(type, shape, strides, data ? data : kEmpty, base);
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

py::object SurfaceView(IKtSurface* surface)
{
    if (!surface)
        return py::none();
    // Drops the caller's reference on return; the view holds its own by then.
    const CHeld<IKtSurface> held = CHeld<IKtSurface>::Adopt(surface);
    const py::ssize_t width = surface->GetWidth();
    const py::ssize_t height = surface->GetHeight();
    const py::ssize_t stride = surface->GetStride();
    if (surface->GetFormat() == eSurfaceRGB24)
        return ViewOn(surface, py::dtype::of<uint8_t>(), {height, width, 3}, {stride, 3, 1}, surface->GetData());
    return ViewOn(surface, py::dtype::of<uint8_t>(), {height, width}, {stride, 1}, surface->GetData());
}
