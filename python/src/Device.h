// One sensor as Python drives it: every blocking operation runs with the GIL released and
// can be interrupted (Blocking.h); failures raise (Errors.h).
#ifndef KTPY_DEVICE_H
#define KTPY_DEVICE_H

#include <functional>
#include <memory>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "Frame.h"
#include "Held.h"
#include "KtTavixDevice.h"

// Thread safety: Python threads may call it at once (the device serialises its commands);
// next_frame from one thread at a time.
class CPyDevice
{
public:
    explicit CPyDevice(const SKtNLTavixDeviceInfoEx& info);
    ~CPyDevice();
    CPyDevice(const CPyDevice&) = delete;
    CPyDevice& operator=(const CPyDevice&) = delete;

    void Open();
    // Stops a stream this object started, then drops the connection.
    void Close();
    bool IsOpen();
    SKtNLTavixDeviceInfoEx Info();
    pybind11::dict Version();
    unsigned int Status();
    pybind11::array QMatrix();
    pybind11::tuple Rois();
    pybind11::tuple Resolution();
    int FixDisparity();
    void SetCommandTimeout(double seconds);
    double CommandTimeout() const { return m_commandTimeout; }
    void Select(unsigned int type, pybind11::object word);
    pybind11::object Detect(const pybind11::bytes& request, EKtResultDataType layout);
    pybind11::tuple Capture(double timeout);
    std::string GetParameter(const std::string& name);
    void SetParameter(const std::string& name, const std::string& text);

    void StartStream(EKtResultDataType layout, unsigned int queueLimit, bool recovery, unsigned long long queueBytes);
    void StopStream();
    bool IsStreaming() const { return m_streaming; }
    // The next streamed frame, waiting up to timeout seconds (negative: no limit); None when
    // the stream was stopped.
    pybind11::object NextFrame(double timeout);
    unsigned long long Dropped();
    // The library's stream health counters, by name.
    pybind11::dict StreamStats();
    // Host monotonic time (ns) of a sensor time stamp (us) of the current stream.
    unsigned long long MapTime(unsigned long long sensorTime);

    // Runs call on the device from a worker thread (RunBlocking) and raises for a failure;
    // what names the operation. call must own what it writes (shared outputs).
    void Run(const std::string& what, const std::function<int(IKtTavixDevice&)>& call);
    // The library's device, borrowed (valid while this object lives).
    IKtTavixDevice* Raw() const { return m_device.Get(); }

private:
    CHeld<IKtSurfacePool> m_surfacePool;
    CHeld<IKtRandomMemBlockPool> m_memPool;
    CHeld<IKtTavixDevice> m_device;
    SKtNLTavixDeviceInfoEx m_info;
    EKtResultDataType m_layout = eData3DPosition; // of the running stream
    bool m_streaming = false;                     // a stream started by this object runs
    double m_commandTimeout = 10.0;
};

void BindDevice(pybind11::module_& module);
// The stored data (DeviceStores.cpp) and network settings (DeviceNetwork.cpp) of a device.
void BindDeviceStores(pybind11::module_& module, pybind11::class_<CPyDevice>& device);
void BindDeviceNetwork(pybind11::class_<CPyDevice>& device);
// Detect objects made on a device (DetectObjects.cpp).
void BindDetectObjects(pybind11::module_& module, pybind11::class_<CPyDevice>& device);

#endif
