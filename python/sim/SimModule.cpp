// kttavix._sim: the emulated sensor of tavix-sim, run in-process.
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Held.h"
#include "tools/sim/lib/SimEmulator.h"

namespace py = pybind11;

namespace
{
// Client events kept for events(); older ones are dropped.
constexpr size_t kKeptEvents = 1000;

// Thread safety: start and stop from Python (GIL held); the emulator's threads only append
// events, under m_eventsLock.
class CPySimulator
{
public:
    // Keeps a copy of config and makes only the surface pool; the emulator itself is built from
    // that copy in Start().
    explicit CPySimulator(const SSimEmulatorConfig& config) : m_config(config)
    {
        IKtSurfacePool* pool = nullptr;
        if (!KtCreateSurfacePool(&pool))
            throw std::runtime_error("cannot create a surface pool");
        m_pool = CHeld<IKtSurfacePool>::Adopt(pool);
    }
    // Stop() has to come first: members are destroyed in reverse order, so m_events and
    // m_eventsLock would go before m_emulator, whose threads still call _Keep.
    ~CPySimulator() { Stop(); }

    // Builds the emulator in a local and moves it into m_emulator only after it has started, so a
    // failed start leaves the object stopped and start() can be tried again.
    void Start()
    {
        if (m_emulator)
            return;
        auto emulator = std::make_unique<CSimEmulator>(m_config, m_pool.Get());
        std::string error;
        bool started = false;
        {
            // Other Python threads can run while the emulator starts. The callback captures this
            // and runs on the emulator's threads without the GIL, so _Keep must not touch Python
            // objects.
            py::gil_scoped_release released;
            started = emulator->Start([this](const std::string& line) { _Keep(line); }, error);
        }
        if (!started)
            throw std::runtime_error("the emulated sensor at " + m_config.address + " cannot start: " + error);
        m_emulator = std::move(emulator);
    }

    void Stop()
    {
        if (!m_emulator)
            return;
        // The GIL is released while the emulator's threads end; reset() then clears the pointer
        // that IsRunning() and the next Start() look at.
        py::gil_scoped_release released;
        m_emulator->Stop();
        m_emulator.reset();
    }

    bool IsRunning() const { return m_emulator != nullptr; }
    const SSimEmulatorConfig& Config() const { return m_config; }

    // The points the emulated sensor sends for stream frame number frame: N x 3 (x, y, z).
    py::array_t<double> Profile(uint64_t frame)
    {
        // Works from the configuration alone, so the emulator need not be running. Images are
        // switched off because only the points are wanted.
        SSimSceneConfig sceneConfig;
        sceneConfig.pointsPerFrame = m_config.pointsPerFrame;
        sceneConfig.images = false;
        const CSimScene scene(sceneConfig, m_pool.Get());
        std::vector<SKtNL3DPosition> points;
        scene.MakeProfile(frame, points);
        py::array_t<double> profile({static_cast<py::ssize_t>(points.size()), static_cast<py::ssize_t>(3)});
        // Unchecked access skips the bounds test for each element; that holds because the array
        // was made with points.size() rows and three columns.
        auto out = profile.mutable_unchecked<2>();
        for (size_t i = 0; i < points.size(); ++i)
        {
            out(i, 0) = points[i].point.x;
            out(i, 1) = points[i].point.y;
            out(i, 2) = points[i].point.z;
        }
        return profile;
    }

    std::vector<std::string> Events()
    {
        // The copy is made under the lock, so the emulator can go on appending while pybind11
        // turns the returned vector into a list.
        std::lock_guard<std::mutex> guard(m_eventsLock);
        return std::vector<std::string>(m_events.begin(), m_events.end());
    }

private:
    void _Keep(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_eventsLock);
        // Appends first, then trims: with 1000 events kept, the next makes 1001, the oldest goes
        // and 1000 remain. One removal is enough because each call adds one.
        m_events.push_back(line);
        if (m_events.size() > kKeptEvents)
            m_events.pop_front();
    }

    SSimEmulatorConfig m_config;
    CHeld<IKtSurfacePool> m_pool;
    std::unique_ptr<CSimEmulator> m_emulator;
    std::mutex m_eventsLock; // guards m_events
    std::deque<std::string> m_events;
};

// The fault names Simulator(faults=...) takes, with the field each sets.
struct SFaultName
{
    const char* name;
    // Pointer to the SSimFaultConfig member that receives the value, so another fault given as a
    // double needs only a row in g_faultNames and its name in Create's error text.
    double SSimFaultConfig::*seconds;
};
const SFaultName g_faultNames[] = {{"drop_every", &SSimFaultConfig::dropEverySeconds},
                                   {"state_every", &SSimFaultConfig::stateEverySeconds}};

std::unique_ptr<CPySimulator> Create(const std::string& address, double fps, unsigned int points, bool images,
                                     bool discovery, unsigned int protocol, unsigned int clock, unsigned int resolution,
                                     unsigned int busy, const py::dict& faults, unsigned int number,
                                     unsigned int resultType, bool singleClient)
{
    SSimEmulatorConfig config;
    config.address = address;
    config.framesPerSecond = fps;
    config.pointsPerFrame = points;
    config.images = images;
    config.discovery = discovery;
    config.protocolVersion = protocol;
    config.clockVariant = clock;
    config.resolutionCode = resolution;
    config.busyAnswers = busy;
    config.number = number;
    config.resultType = resultType;
    config.singleClient = singleClient;
    for (const auto& item : faults)
    {
        const std::string name = py::str(item.first);
        bool known = false;
        for (const SFaultName& fault : g_faultNames)
            if (name == fault.name)
            {
                config.faults.*fault.seconds = item.second.cast<double>();
                known = true;
            }
        if (!known)
            throw py::value_error("unknown fault \"" + name + "\" (drop_every, state_every)");
    }
    if (fps < 0)
        throw py::value_error("fps must not be negative (0: as fast as it can)");
    return std::make_unique<CPySimulator>(config);
}
} // namespace

PYBIND11_MODULE(_sim, module)
{
    module.doc() = "The emulated sensor of tavix-sim, in-process; use kttavix.Simulator.";
    py::class_<CPySimulator>(module, "Simulator", "An emulated sensor; see kttavix.Simulator.")
        .def(py::init(&Create), py::arg("address") = "127.0.0.5", py::arg("fps") = 100.0, py::arg("points") = 400,
             py::arg("images") = true, py::arg("discovery") = true, py::arg("protocol") = 3, py::arg("clock") = 1,
             py::arg("resolution") = 1, py::arg("busy") = 0, py::arg("faults") = py::dict(), py::arg("number") = 0,
             py::arg("result_type") = 0, py::arg("single_client") = false)
        .def("start", &CPySimulator::Start, "Starts answering on address:6677 (and discovery); no-op when running.")
        .def("stop", &CPySimulator::Stop, "Stops and closes every socket; no-op when stopped.")
        .def_property_readonly("running", &CPySimulator::IsRunning, "True between start() and stop().")
        .def_property_readonly(
            "address", [](const CPySimulator& sim) { return sim.Config().address; },
            "IPv4 address of its command port (6677) and of its discovery answers.")
        .def_property_readonly(
            "fps", [](const CPySimulator& sim) { return sim.Config().framesPerSecond; },
            "Frames per second while streaming (0: as fast as it can).")
        .def_property_readonly(
            "points", [](const CPySimulator& sim) { return sim.Config().pointsPerFrame; }, "Points per frame.")
        .def("profile", &CPySimulator::Profile, py::arg("frame"),
             "The 3D points (N x 3) the emulated sensor sends for stream frame number frame: the scene's truth.")
        .def("events", &CPySimulator::Events, "The latest client events (connections, requests), oldest first.");
}
