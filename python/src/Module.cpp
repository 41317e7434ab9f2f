// kttavix._core: the library's device, discovery and results for Python.
#include "Bindings.h"
#include "Blocking.h"
#include "KtKernel.h"

PYBIND11_MODULE(_core, module)
{
    module.doc() = "Binding of libKtTavixDevice; use the kttavix package, which builds on it.";
    module.attr("__version__") = KT_PROJECT_VERSION;
    BindErrors(module);
    BindDiscovery(module);
    BindFrames(module);
    BindDevice(module);
    module.def("set_log_level", &KtLogUtils::SetLogLevel, pybind11::arg("level"),
               "Highest level of the library's log lines on stderr: 0 none, 1 errors, 2 warnings (default), 3 "
               "information, 4 debug.");
    // Commands left running by Ctrl-C must not still run in the library while the process ends.
    pybind11::module_::import("atexit").attr("register")(pybind11::cpp_function([] {
        pybind11::gil_scoped_release released;
        ShutDownBackgroundWork(2000);
    }));
    module.def("get_log_level", &KtLogUtils::GetLogLevel, "The library's current log level.");
}
