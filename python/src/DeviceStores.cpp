// The data a sensor stores: the matrix, key and kernel areas, custom data, the algorithm
// table and data, and the multi-eye area.
#include <memory>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Device.h"
#include "KtResultCodes.h"

namespace py = pybind11;

namespace
{
typedef std::vector<unsigned char> Bytes;

py::bytes ToBytes(const Bytes& data, size_t size)
{
    // Copies at most what the buffer holds: with 100 bytes in data, a size of 120 gives 100 bytes
    // and a size of 40 gives 40. A length reported by the sensor can therefore not lead to a read
    // past the end.
    return py::bytes(reinterpret_cast<const char*>(data.data()), std::min(size, data.size()));
}

// Takes the bytes out of the Python object while the GIL is held, since the worker that sends them
// runs without it. The length travels with the data, so zero bytes inside are kept.
std::shared_ptr<Bytes> Copy(const py::bytes& data)
{
    const std::string text = data;
    return std::make_shared<Bytes>(text.begin(), text.end());
}

// Runs call on the device's algorithm and multi-eye data interface; KT_E_NOT_SUPPORTED
// where the device has none. Runs on the worker thread, so it never throws.
template <typename Call> int WithDataEx(IKtTavixDevice& device, const Call& call)
{
    // The pointer form of dynamic_cast gives null for a device without this interface, where the
    // reference form would throw on the worker thread.
    auto* data = dynamic_cast<IKtTavixDataExInterface*>(&device);
    return data ? call(*data) : static_cast<int>(KT_E_NOT_SUPPORTED);
}

// Reads in two steps when length is None, first the size and then the data, and in one step when
// the caller names the length. Each step is its own Run, so either can raise, and a failed size
// query ends the read before a buffer is made.
py::bytes ReadData(CPyDevice& self, IKtDevice::EKtOpDataType area, py::object length)
{
    struct SRead
    {
        Bytes buffer;
        unsigned int size = 0;
    };
    auto read = std::make_shared<SRead>();
    if (length.is_none())
    {
        // Only the matrix area tells its size without a buffer.
        self.Run("read the size of the stored data",
                 [read, area](IKtTavixDevice& device) { return device.ReadData(area, nullptr, 0, &read->size); });
        // Sized between the two calls, once the first has stored the size and before the second
        // takes the buffer's address; a later resize could move the memory.
        read->buffer.resize(read->size);
    }
    else
        read->buffer.resize(length.cast<unsigned int>());
    self.Run("read the stored data", [read, area](IKtTavixDevice& device) {
        return device.ReadData(area, read->buffer.data(), static_cast<unsigned int>(read->buffer.size()), &read->size);
    });
    // For the matrix the size stored by the last call counts: a buffer of 128 bytes with 100
    // reported gives 100 bytes. For the key and kernel areas the result is as long as the caller
    // asked, whatever size holds.
    return ToBytes(read->buffer, area == IKtDevice::eMatrixData ? read->size : read->buffer.size());
}

py::bytes ReadCustomData(CPyDevice& self, unsigned int offset, unsigned int length)
{
    // Filled with zeros at the full length asked for. The call reports no count of its own, so a
    // successful read returns exactly length bytes.
    auto buffer = std::make_shared<Bytes>(length);
    self.Run("read custom data", [buffer, offset](IKtTavixDevice& device) {
        return device.ReadCustomData(offset, buffer->data(), static_cast<unsigned int>(buffer->size()));
    });
    return ToBytes(*buffer, buffer->size());
}

py::list AlgorithmInfo(CPyDevice& self)
{
    struct STable
    {
        std::vector<SKtEyeInnerAlgoLibInfo> infos;
        unsigned int count = 0;
    };
    auto table = std::make_shared<STable>();
    self.Run("read the algorithm table", [table](IKtTavixDevice& device) {
        // The inner lambda may capture by reference because WithDataEx runs it before returning.
        // The outer one copies the shared_ptr, as it runs on another thread.
        return WithDataEx(device,
                          [&](IKtTavixDataExInterface& data) { return data.ReadAlgoInfo(nullptr, &table->count); });
    });
    table->infos.resize(table->count);
    // With no entries the vector is empty and its data pointer may be null, which would make the
    // second call another count query. Skipping it returns an empty list.
    if (table->count)
        self.Run("read the algorithm table", [table](IKtTavixDevice& device) {
            return WithDataEx(device, [&](IKtTavixDataExInterface& data) {
                return data.ReadAlgoInfo(table->infos.data(), &table->count);
            });
        });
    py::list records;
    // Each record is handed over as raw bytes, undecoded; its length follows from the library's
    // struct.
    for (const SKtEyeInnerAlgoLibInfo& info : table->infos)
        records.append(py::bytes(reinterpret_cast<const char*>(info.data), sizeof info.data));
    return records;
}

py::bytes AlgorithmData(CPyDevice& self, const std::string& name)
{
    struct SData
    {
        std::string name;
        Bytes buffer;
        unsigned int length = 0;
    };
    auto data = std::make_shared<SData>();
    data->name = name;
    // Range query and read share one Run, so the buffer is made on the worker between them. The
    // name is copied into the shared struct because its c_str must last as long as the call.
    self.Run("read algorithm data " + name, [data](IKtTavixDevice& device) {
        unsigned int low = 0;
        unsigned int high = 0;
        device.QueryAlgoDataRange(low, high);
        // The upper end of the range serves as the buffer size, as the actual length is not known
        // before the read; low is needed only to make the query.
        data->buffer.resize(high);
        // Goes in as the room available and is read again afterwards as the length to return. With
        // high at 4096 and 1000 left in length, Python gets 1000 bytes.
        data->length = high;
        return WithDataEx(device, [&](IKtTavixDataExInterface& algo) {
            return algo.ReadAlgoData(data->name.c_str(), data->buffer.data(), data->length);
        });
    });
    return ToBytes(data->buffer, data->length);
}

py::bytes ReadMultiEyeData(CPyDevice& self)
{
    struct SRead
    {
        Bytes buffer;
        unsigned int length = 0;
    };
    auto read = std::make_shared<SRead>();
    // A null buffer asks for the size only, which the call leaves in length.
    self.Run("read the size of the multi-eye data", [read](IKtTavixDevice& device) {
        return WithDataEx(device,
                          [&](IKtTavixDataExInterface& data) { return data.ReadMultiEyeData(nullptr, read->length); });
    });
    read->buffer.resize(read->length);
    self.Run("read the multi-eye data", [read](IKtTavixDevice& device) {
        // Length is both input and output of ReadMultiEyeData, so it is set to the buffer's real
        // size right before the call that fills it.
        read->length = static_cast<unsigned int>(read->buffer.size());
        return WithDataEx(device, [&](IKtTavixDataExInterface& data) {
            return data.ReadMultiEyeData(read->buffer.data(), read->length);
        });
    });
    return ToBytes(read->buffer, read->length);
}
} // namespace

void BindDeviceStores(py::module_& module, py::class_<CPyDevice>& device)
{
    // Registered before the methods that take it, so that their generated signatures show the
    // Python name DataArea. A plain number is not accepted as an area.
    py::enum_<IKtDevice::EKtOpDataType>(module, "DataArea", "The sensor's stored-data areas.")
        .value("MATRIX", IKtDevice::eMatrixData)
        .value("KEY", IKtDevice::eKeyData)
        .value("KERNEL", IKtDevice::eKernelData);
    device
        .def("read_data", &ReadData, py::arg("area"), py::arg("length") = py::none(),
             "Reads a stored-data area. The matrix area is read whole when length is None; key and kernel data need "
             "their exact length and are unmasked with the device ID.")
        .def(
            "write_data",
            [](CPyDevice& self, IKtDevice::EKtOpDataType area, const py::bytes& data) {
                auto bytes = Copy(data);
                // The lambda holds a shared_ptr to the copied bytes, which keeps them alive until
                // the worker has finished with them. Empty data is passed on with size 0.
                self.Run("write the stored data", [bytes, area](IKtTavixDevice& device) {
                    return device.WriteData(area, bytes->data(), static_cast<unsigned int>(bytes->size()));
                });
            },
            py::arg("area"), py::arg("data"), "Writes a stored-data area (key and kernel data go out masked).")
        .def("read_custom_data", &ReadCustomData, py::arg("offset"), py::arg("length"),
             "Reads length bytes of custom data at offset.")
        .def(
            "write_custom_data",
            [](CPyDevice& self, unsigned int offset, const py::bytes& data) {
                auto bytes = Copy(data);
                self.Run("write custom data", [bytes, offset](IKtTavixDevice& device) {
                    return device.WriteCustomData(offset, bytes->data(), static_cast<unsigned int>(bytes->size()));
                });
            },
            py::arg("offset"), py::arg("data"), "Writes custom data at offset (masked with the device ID).")
        .def("algorithm_info", &AlgorithmInfo,
             "The sensor's algorithm library table: one 108-byte record per library, as the sensor sends it.")
        .def("algorithm_data", &AlgorithmData, py::arg("name"), "The named algorithm data.")
        .def("read_multi_eye_data", &ReadMultiEyeData, "The multi-eye data area, whole.")
        .def(
            "write_multi_eye_data",
            [](CPyDevice& self, const py::bytes& data) {
                auto bytes = Copy(data);
                self.Run("write the multi-eye data", [bytes](IKtTavixDevice& device) {
                    // Inside this lambda data is the device interface and hides the Python
                    // argument of the same name; what gets written comes from bytes, the C++ copy,
                    // so no Python object is touched on the worker.
                    return WithDataEx(device, [&](IKtTavixDataExInterface& data) {
                        return data.WriteMultiEyeData(bytes->data(), static_cast<unsigned int>(bytes->size()));
                    });
                });
            },
            py::arg("data"), "Writes the multi-eye data area.");
}
