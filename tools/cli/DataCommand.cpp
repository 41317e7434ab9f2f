#include <cstdio>
#include <memory>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ResultText.h"
#include "tools/cli/SettingsText.h"

namespace
{
// The stores a user names: the two named areas, the masked key, kernel and custom data.
enum EStore
{
    eStoreMatrix,
    eStoreMultiEye,
    eStoreKey,
    eStoreKernel,
    eStoreCustom
};

struct SStoreName
{
    const char* name;
    EStore store;
};

// Words are matched exactly, including case. A new row also needs a case in ReadStore and
// WriteStore, and the help texts list the stores separately.
const SStoreName c_stores[] = {
    {"matrix", eStoreMatrix}, {"multi-eye", eStoreMultiEye}, {"key", eStoreKey},
    {"kernel", eStoreKernel}, {"custom", eStoreCustom},
};

const char* const kStoreHelp =
    "Stores: matrix and multi-eye (named areas), key and kernel (masked with the sensor's device ID),\n"
    "custom (masked, addressed by --offset; a read needs --length).\n";

struct SDataOptions
{
    SSessionOptions session;
    std::string storeName;
    std::string file;
    // Used for the custom store only; the others ignore it.
    unsigned int offset = 0;
    // Used when reading key, kernel and custom; matrix and multi-eye go by the size the device
    // reports.
    unsigned int length = 0;
    // Tells a given --length from the initial 0. Without it, key and kernel ask the sensor for the
    // size, and a custom read is refused.
    bool lengthGiven = false;
    // Both actions belong to the CLI11 command, which must still exist when the runner asks which
    // one was parsed.
    CLI::App* read = nullptr;
    CLI::App* write = nullptr;
};

// Leaves store unchanged when no row matches, so the caller has to check the result.
bool FindStore(const std::string& name, EStore& store)
{
    for (const SStoreName& row : c_stores)
        if (name == row.name)
        {
            store = row.store;
            return true;
        }
    return false;
}

// Meant for key and kernel only: every store other than key maps to eKernelData. Both callers sit
// under those two cases.
IKtDevice::EKtOpDataType MaskedType(EStore store)
{
    return store == eStoreKey ? IKtDevice::eKeyData : IKtDevice::eKernelData;
}

// Reads the store whole (key and kernel: as long as the sensor says unless a length is given).
int ReadStore(IKtTavixDevice& device, EStore store, const SDataOptions& options, std::vector<unsigned char>& data)
{
    unsigned int size = 0;
    int result = KT_OK;
    switch (store)
    {
    case eStoreMatrix:
        // The first call passes no buffer and only fetches the size. An area of size 0 skips the
        // second call and succeeds with empty data.
        result = device.ReadData(IKtDevice::eMatrixData, nullptr, 0, &size);
        data.resize(size);
        if (result == KT_OK && size)
            result = device.ReadData(IKtDevice::eMatrixData, data.data(), size, &size);
        break;
    case eStoreMultiEye:
    {
        IKtTavixDataExInterface* extra = dynamic_cast<IKtTavixDataExInterface*>(&device);
        if (!extra)
            return KT_E_NOT_SUPPORTED;
        result = extra->ReadMultiEyeData(nullptr, size);
        data.resize(size);
        if (result == KT_OK && size)
            result = extra->ReadMultiEyeData(data.data(), size);
        break;
    }
    case eStoreKey:
    case eStoreKernel:
        size = options.length;
        if (!options.lengthGiven)
        {
            // Asking without a buffer tells the size the sensor holds.
            result = device.ReadData(MaskedType(store), nullptr, 0, &size);
            // KT_E_STORED_DATA does not end the read here; it goes on with the size the call left,
            // and if that is not 0 the result of the real read decides.
            if (result != KT_OK && result != KT_E_STORED_DATA)
                return result;
        }
        data.resize(size);
        result = size ? device.ReadData(MaskedType(store), data.data(), size, &size) : KT_OK;
        break;
    case eStoreCustom:
        // RunData has refused a custom read without --length, and that option starts at 1, so the
        // buffer holds at least one byte.
        data.resize(options.length);
        result = device.ReadCustomData(options.offset, data.data(), options.length);
        break;
    }
    return result;
}

int WriteStore(IKtTavixDevice& device, EStore store, unsigned int offset, std::vector<unsigned char>& data)
{
    const unsigned int length = static_cast<unsigned int>(data.size());
    switch (store)
    {
    case eStoreMatrix: return device.WriteData(IKtDevice::eMatrixData, data.data(), length);
    case eStoreMultiEye:
    {
        IKtTavixDataExInterface* extra = dynamic_cast<IKtTavixDataExInterface*>(&device);
        return extra ? extra->WriteMultiEyeData(data.data(), length) : KT_E_NOT_SUPPORTED;
    }
    case eStoreKey:
    case eStoreKernel: return device.WriteData(MaskedType(store), data.data(), length);
    case eStoreCustom: return device.WriteCustomData(offset, data.data(), length);
    }
    // The cases above cover every EStore value; this return serves a value outside the enum.
    return KT_E_NOT_SUPPORTED;
}

int RunData(const SDataOptions& options)
{
    EStore store = eStoreMatrix;
    if (!FindStore(options.storeName, store))
        return ReportUsage("no store named \"" + options.storeName + "\" (tavix data --help lists them)");
    // The setup requires exactly one subcommand, so not reading means writing.
    const bool reading = options.read->parsed();
    if (reading && store == eStoreCustom && !options.lengthGiven)
        return ReportUsage("reading custom data needs --length");
    std::vector<unsigned char> data;
    std::string error;
    if (!reading && !ReadDataFile(options.file, data, error))
        return ReportError(error);

    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    IKtTavixDevice& device = *session.GetDevice();
    if (!reading)
    {
        const int result = WriteStore(device, store, options.offset, data);
        if (result != KT_OK)
            return ReportFailure("writing " + options.storeName, result);
        std::printf("%s: %zu bytes written\n", options.storeName.c_str(), data.size());
        return kExitSuccess;
    }
    const int result = ReadStore(device, store, options, data);
    if (result != KT_OK)
        return ReportFailure("reading " + options.storeName, result);
    // The write path has returned by now, so file can only come from --out; empty means the bytes
    // go to the screen.
    if (options.file.empty())
    {
        std::fputs(HexDump(data.data(), data.size()).c_str(), stdout);
        return kExitSuccess;
    }
    if (!WriteDataFile(options.file, data.data(), data.size(), error))
        return ReportError(error);
    std::printf("%s: %zu bytes saved to %s\n", options.storeName.c_str(), data.size(), options.file.c_str());
    return kExitSuccess;
}
} // namespace

CommandRunner SetupDataCommand(CLI::App& command)
{
    auto options = std::make_shared<SDataOptions>();
    command.require_subcommand(1);
    command.footer(kStoreHelp);
    options->read = command.add_subcommand("read", "read a store, to a file or as a hexadecimal dump");
    options->write = command.add_subcommand("write", "write a store from a file");
    // Binding both actions to the same fields works because only one of them can be parsed in a
    // run.
    for (CLI::App* action : {options->read, options->write})
    {
        AddSensorArguments(*action, options->session);
        action->add_option("STORE", options->storeName, "matrix, multi-eye, key, kernel or custom")->required();
        AddCountOption(*action, "--offset", options->offset, 0, 0xFFFFFFFFull, "byte offset of custom data (default 0)");
        action->footer(std::string(kStoreHelp) + kExitStatusHelp);
    }
    options->read->add_option("--out", options->file, "file to save the bytes to (default: a dump on the screen)");
    // Uses a callback rather than a bound field because lengthGiven has to be set along with the
    // value. The lower bound of 1 refuses a length of 0.
    AddCountOption(
        *options->read, "--length",
        [options](unsigned long long value) {
            options->length = static_cast<unsigned int>(value);
            options->lengthGiven = true;
        },
        1, kLargestDataFile, "bytes to read (custom data; key and kernel default to what the sensor holds)");
    options->write->add_option("--in", options->file, "file whose bytes are written")->required();
    return [options] { return RunData(*options); };
}
