// kttavix._core: the library's device, discovery and results for Python.
#include "Bindings.h"

PYBIND11_MODULE(_core, module)
{
    module.doc() = "Binding of libKtTavixDevice; use the kttavix package, which builds on it.";
    BindErrors(module);
    BindDiscovery(module);
    BindFrames(module);
    BindDevice(module);
}
