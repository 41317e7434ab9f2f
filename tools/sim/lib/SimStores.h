// The emulated sensor's stores and settings: the named private-data areas, the masked
// custom, key and kernel data (kept as they travel, masked), the algorithm table and
// data, the network record, the second adapter, the third server, the Wi-Fi text, the
// device name and the 3D model parameters.
#ifndef SIM_STORES_H
#define SIM_STORES_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sim/lib/SimSensor.h"

// One algorithm library the sensor carries, and its data.
struct SSimAlgorithm
{
    std::string name;
    std::string version;
    std::vector<unsigned char> data;
};

struct SSimStoresConfig
{
    unsigned int protocolVersion = 3;
    std::string deviceId = "SIMDEV0001";      // the key hosts mask with (the version reply's DevID)
    std::string name = "tavix-sim";
    std::string mac = "02:00:00:00:00:01";
    std::string address;                      // empty: the sensor's listen address
    std::string address2 = "192.168.10.2";
    std::string mask = "255.255.255.0";
    std::string adapterAddress = "192.168.20.2";
    // Entry lines of the Wi-Fi text, each "ssid\tpassword\tmac\textra\t"; configuring adds one
    // after the first line (the sensor's own entry) and drops the configured one before it.
    std::vector<std::string> wifiLines{"dzkvzkhkwfk\t12345678\t02:00:00:00:00:aa\tap\t"};
    size_t customDataBytes = 64 * 1024;       // the custom area's capacity
    std::vector<SSimAlgorithm> algorithms;    // empty: two built-in libraries
};

// The network settings as the sensor keeps them (addresses first byte first).
struct SSimNetwork
{
    unsigned char address[4];
    unsigned char mac[6];
    unsigned char mask[4];
    unsigned char address2[4];
    std::string address2Text;
    std::string adapterAddress;
    unsigned char thirdAddress[4];
    uint32_t thirdPort;
    uint32_t thirdSendImages;
};

// The 3D model parameters as the sensor accepted them.
struct SSimModel
{
    int32_t nearDistance = 0;
    int32_t farDistance = 0;
    double thresholds[3] = {0, 0, 0};
    int32_t minSide = 0;
    int32_t objectCount = 0;                  // descriptions of the last model
    std::vector<unsigned char> modelPayload;  // the last model payload after its leading word
};

// Thread safety: every operation from any thread; the handlers run on the sensor's thread.
class CSimStores
{
public:
    // sensor: not owned, must outlive this object. isStreaming tells whether a stream runs
    // (the table, algorithm data and model parameters are refused then).
    CSimStores(CSimSensor& sensor, const SSimStoresConfig& config, const std::function<bool()>& isStreaming);
    CSimStores(const CSimStores&) = delete;
    CSimStores& operator=(const CSimStores&) = delete;

    // Installs the handlers on the sensor. onRename and onAddress (may be empty) are told of
    // a new name and of a new first address (dotted); both run on the sensor's thread.
    // The detect-parameter command also carries the detect objects' parameters: payloads
    // that are not model parameters go to the handler installed for it before, if any,
    // and a (0, near, far) range, which both use, is kept here and passed on as well.
    void Install(const std::function<void(const std::string&)>& onRename = nullptr,
                 const std::function<void(const std::string&)>& onAddress = nullptr);

    // What the sensor holds now.
    std::vector<unsigned char> Area(const std::string& name) const;
    std::vector<unsigned char> CustomData() const; // masked, as written
    std::vector<unsigned char> KeyData() const;    // masked, as written
    std::vector<unsigned char> KernelData() const; // masked, as written
    SSimNetwork Network() const;
    std::string WifiText() const;
    std::string Name() const;
    SSimModel Model() const;

    // The algorithm table record of one library: its name (64 bytes), its version (32
    // bytes) and its data size (u32), then zeros to 108 bytes.
    static std::vector<unsigned char> AlgorithmRecord(const SSimAlgorithm& algorithm);

private:
    typedef void (CSimStores::*Handler)(const SSimFrame& request, SSimScript& script);
    // Answers request: runs handler unless the request's script refuses it.
    void _Serve(CSimSensor& sensor, const SSimFrame& request, Handler handler, bool refusedWhileStreaming);

    void _WriteArea(const SSimFrame& request, SSimScript& script);
    void _ReadArea(const SSimFrame& request, SSimScript& script);
    void _WriteCustom(const SSimFrame& request, SSimScript& script);
    void _ReadCustom(const SSimFrame& request, SSimScript& script);
    void _WriteKey(const SSimFrame& request, SSimScript& script);
    void _ReadKey(const SSimFrame& request, SSimScript& script);
    void _WriteKernel(const SSimFrame& request, SSimScript& script);
    void _ReadKernel(const SSimFrame& request, SSimScript& script);
    void _ReadAlgoTable(const SSimFrame& request, SSimScript& script);
    void _ReadAlgoData(const SSimFrame& request, SSimScript& script);
    void _SetAddress(const SSimFrame& request, SSimScript& script);
    void _SetMAC(const SSimFrame& request, SSimScript& script);
    void _SetAddress2(const SSimFrame& request, SSimScript& script);
    void _SetAddress2Text(const SSimFrame& request, SSimScript& script);
    void _GetNetwork(const SSimFrame& request, SSimScript& script);
    void _SetAdapter(const SSimFrame& request, SSimScript& script);
    void _GetAdapter(const SSimFrame& request, SSimScript& script);
    void _SetThirdAddress(const SSimFrame& request, SSimScript& script);
    void _SetThirdPort(const SSimFrame& request, SSimScript& script);
    void _SetThirdSendImages(const SSimFrame& request, SSimScript& script);
    void _GetThirdAddress(const SSimFrame& request, SSimScript& script);
    void _GetThirdPort(const SSimFrame& request, SSimScript& script);
    void _GetThirdSendImages(const SSimFrame& request, SSimScript& script);
    void _SetWifi(const SSimFrame& request, SSimScript& script);
    void _GetWifi(const SSimFrame& request, SSimScript& script);
    void _Rename(const SSimFrame& request, SSimScript& script);
    void _SetModelParam(const SSimFrame& request, SSimScript& script);
    void _KeepOtherDetectParam(const SSimFrame& request, SSimScript& script);
    void _OnDetectParam(CSimSensor& sensor, const SSimFrame& request, const SimHandler& previous);
    // A masked store written as (0, length, bytes).
    void _WriteWhole(const SSimFrame& request, SSimScript& script, std::vector<unsigned char>& store);
    std::string _WifiTextLocked() const;

    CSimSensor& m_sensor; // not owned
    const SSimStoresConfig m_config;
    const std::function<bool()> m_isStreaming;
    std::function<void(const std::string&)> m_onRename;  // set by Install, then read-only
    std::function<void(const std::string&)> m_onAddress; // set by Install, then read-only

    mutable std::mutex m_lock; // guards every member below
    std::map<std::string, std::vector<unsigned char>> m_areas;
    std::vector<unsigned char> m_custom;
    std::vector<unsigned char> m_key;
    std::vector<unsigned char> m_kernel;
    std::vector<SSimAlgorithm> m_algorithms;
    SSimNetwork m_network;
    std::vector<std::string> m_wifiLines;
    std::string m_name;
    SSimModel m_model;
    std::map<uint32_t, std::vector<unsigned char>> m_otherDetectParams; // by leading word
};

#endif
