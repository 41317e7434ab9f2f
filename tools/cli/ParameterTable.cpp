#include "tools/cli/ParameterTable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace
{
using Values = std::vector<double>;

// Ten digits are enough to print any 32-bit integer in full. With the stream's default of six,
// 4294967295 would come out as 4.29497e+09.
std::string Join(std::initializer_list<double> values)
{
    std::ostringstream text;
    text.precision(10);
    bool first = true;
    for (double value : values)
    {
        if (!first)
            text << ",";
        text << value;
        first = false;
    }
    return text.str();
}

std::string OnOff(bool on)
{
    return on ? "on" : "off";
}

// Relies on ParseOne having checked the range, since casting a double that does not fit is
// undefined. A double holds every 32-bit integer exactly, so nothing is lost on the way.
unsigned int U(const Values& values, size_t i)
{
    return static_cast<unsigned int>(values[i]);
}

// For kind 'i', whose limits are those of a 32-bit int.
int I(const Values& values, size_t i)
{
    return static_cast<int>(values[i]);
}

// Getters that report their code through a pointer and return the value.
int FlagThroughCode(int (IKtTavixDevice::*getter)(int*), IKtTavixDevice& device, std::string& text, bool asFlag)
{
    // On failure text is left alone and only the code comes back. asFlag chooses between "on" or
    // "off" and the plain number.
    int code = KT_OK;
    const int value = (device.*getter)(&code);
    if (code == KT_OK)
        text = asFlag ? OnOff(value != 0) : std::to_string(value);
    return code;
}

const std::vector<SParameter> g_parameters = {
    {"expose", "uu", "exposure mode and value",
     [](IKtTavixDevice& d, std::string& text) {
         // For example, setting "1,200" arrives as {1.0, 200.0} and is sent as mode 1 and value
         // 200. This getter, like others below, fills text even if the call fails, so the returned
         // code has to be checked before text is used.
         EKtNLExposeMode mode{};
         unsigned int value = 0;
         const int r = d.GetExpose(mode, value);
         text = Join({static_cast<double>(mode), static_cast<double>(value)});
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetExpose(static_cast<EKtNLExposeMode>(U(v, 0)), U(v, 1)); }},
    {"awb", "b", "automatic white balance",
     [](IKtTavixDevice& d, std::string& text) {
         unsigned char on = 0;
         const int r = d.IsEnableAWB(on);
         text = OnOff(on != 0);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableAWB(static_cast<unsigned char>(U(v, 0))); }},
    {"frame-rate", "s", "frames per second",
     [](IKtTavixDevice& d, std::string& text) {
         // The kind 's' stops at 65535, so the cast to unsigned short in the setter cannot cut a
         // value.
         unsigned short rate = 0;
         const int r = d.GetFrameRate(rate);
         text = std::to_string(rate);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetFrameRate(static_cast<unsigned short>(U(v, 0))); }},
    {"acc", "b", "acceleration", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableAcc(static_cast<unsigned char>(U(v, 0))); }},
    {"denoise", "b", "denoising", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableDenoise(static_cast<unsigned char>(U(v, 0))); }},
    {"trans-pic-mode", "b", "image transfer mode",
     [](IKtTavixDevice& d, std::string& text) {
         return FlagThroughCode(&IKtTavixDevice::IsEnableTransPicMode, d, text, true);
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableTransPicMode(static_cast<unsigned char>(U(v, 0))); }},
    {"dynamic-roi", "b", "dynamic region of interest", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableDynamicROI(static_cast<unsigned char>(U(v, 0))); }},
    {"trigger-mode", "u", "trigger mode",
     [](IKtTavixDevice& d, std::string& text) {
         unsigned int mode = 0;
         const int r = d.GetTriggerMode(mode);
         text = std::to_string(mode);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetTriggerMode(U(v, 0)); }},
    {"robot-calib", "dddddddddddddddd", "robot calibration, 16 values row by row",
     [](IKtTavixDevice& d, std::string& text) {
         // Built with its own stream because Join takes only a braced list, but with the same
         // precision and commas. Values with more than ten significant digits are therefore shown
         // rounded.
         double matrix[16] = {};
         const int r = d.GetRobotCalibParam(matrix);
         std::ostringstream out;
         out.precision(10);
         for (int i = 0; i < 16; ++i)
             out << (i ? "," : "") << matrix[i];
         text = out.str();
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) {
         double matrix[16];
         // The count of 16 in this entry guarantees that v has all these elements.
         for (int i = 0; i < 16; ++i)
             matrix[i] = v[i];
         return d.SetRobotCalibParam(matrix);
     }},
    {"laser-detect-mode", "c", "laser detection mode", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.SetLaserDetectMode(static_cast<unsigned char>(U(v, 0))); }},
    {"detect-object-count", "u", "objects to detect", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.SetDetectObjectCount(U(v, 0)); }},
    {"camera-gain", "s", "camera gain",
     [](IKtTavixDevice& d, std::string& text) {
         // Getter and setter both use index 0, so they reach the same gain.
         unsigned short gain = 0;
         const int r = d.GetCameraGain(0, gain);
         text = std::to_string(gain);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetCameraGain(0, static_cast<unsigned short>(U(v, 0))); }},
    {"detect-mode", "u", "detection mode", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.SetDetectMode(U(v, 0)); }},
    {"detect-thres", "ii", "two detection thresholds",
     [](IKtTavixDevice& d, std::string& text) {
         int a = 0;
         int b = 0;
         const int r = d.GetDetectThres(a, b);
         text = Join({static_cast<double>(a), static_cast<double>(b)});
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetDetectThres(I(v, 0), I(v, 1)); }},
    {"eye-roi", "b", "the sensor's own region of interest",
     [](IKtTavixDevice& d, std::string& text) {
         // The device call takes a bool here, unlike the byte flags above, so the setter compares
         // the parsed 1 or 0 with zero.
         bool on = false;
         const int r = d.IsEnableEyeROI(on);
         text = OnOff(on);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableEyeROI(v[0] != 0.0); }},
    {"edge-image", "b", "edge images",
     [](IKtTavixDevice& d, std::string& text) {
         bool on = false;
         const int r = d.IsEnableEdgeImage(on);
         text = OnOff(on);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableEdgeImage(v[0] != 0.0); }},
    {"expose-thres", "uu", "exposure threshold type and value",
     [](IKtTavixDevice& d, std::string& text) {
         EKtExposeThresType type{};
         unsigned int value = 0;
         const int r = d.GetExposeThres(type, value);
         text = Join({static_cast<double>(type), static_cast<double>(value)});
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) {
         return d.SetExposeThres(static_cast<EKtExposeThresType>(U(v, 0)), U(v, 1));
     }},
    {"enhanced-detection", "b", "enhanced detection",
     [](IKtTavixDevice& d, std::string& text) {
         return FlagThroughCode(&IKtTavixDevice::IsEnableEnhancedDetection, d, text, true);
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableEnhancedDetection(static_cast<unsigned char>(U(v, 0))); }},
    {"low-level-laser", "b", "low-level laser detection",
     [](IKtTavixDevice& d, std::string& text) {
         return FlagThroughCode(&IKtTavixDevice::IsEnableLowLevelLaserDetect, d, text, true);
     },
     [](IKtTavixDevice& d, const Values& v) {
         return d.EnableLowLevelLaserDetect(static_cast<unsigned char>(U(v, 0)));
     }},
    {"gap", "u", "gap",
     [](IKtTavixDevice& d, std::string& text) { return FlagThroughCode(&IKtTavixDevice::GetGap, d, text, false); },
     [](IKtTavixDevice& d, const Values& v) { return d.SetGap(U(v, 0)); }},
    {"debug-code", "d", "debug code", nullptr, [](IKtTavixDevice& d, const Values& v) { return d.SetDebugCode(v[0]); }},
    {"log-type", "u", "log type", nullptr, [](IKtTavixDevice& d, const Values& v) { return d.SetLogType(U(v, 0)); }},
    {"detect-roi", "iiiiiiii", "left then right detection region, four fields each",
     [](IKtTavixDevice& d, std::string& text) {
         SKtNLROIRect left{};
         SKtNLROIRect right{};
         const int r = d.GetDetectROI(left, right);
         text = Join({static_cast<double>(left.field1), static_cast<double>(left.field2),
                      static_cast<double>(left.field3), static_cast<double>(left.field4),
                      static_cast<double>(right.field1), static_cast<double>(right.field2),
                      static_cast<double>(right.field3), static_cast<double>(right.field4)});
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) {
         const SKtNLROIRect left{I(v, 0), I(v, 1), I(v, 2), I(v, 3)};
         const SKtNLROIRect right{I(v, 4), I(v, 5), I(v, 6), I(v, 7)};
         return d.SetDetectROI(left, right);
     }},
    {"flash-light", "b", "flash light", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableFlashLight(static_cast<unsigned char>(U(v, 0))); }},
    {"image-quality", "u", "image compression of transferred images (kept by the library)",
     [](IKtTavixDevice& d, std::string& text) {
         text = std::to_string(static_cast<unsigned int>(d.GetTransImageQuality()));
         return static_cast<int>(KT_OK);
     },
     [](IKtTavixDevice& d, const Values& v) {
         d.SetTransImageQuality(static_cast<EKtNLImageCompress>(U(v, 0)));
         return static_cast<int>(KT_OK);
     }},
};

// Parses one number of the given kind; false when it does not fit.
bool ParseOne(char kind, const std::string& token, double& value)
{
    if (kind == 'b')
    {
        static const struct
        {
            const char* text;
            double value;
        } words[] = {{"1", 1}, {"0", 0}, {"on", 1}, {"off", 0}, {"true", 1}, {"false", 0}};
        for (const auto& word : words)
            if (token == word.text)
            {
                value = word.value;
                return true;
            }
        return false;
    }
    if (token.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    if (kind == 'd')
    {
        value = std::strtod(token.c_str(), &end);
        return errno == 0 && *end == '\0' && std::isfinite(value);
    }
    const long long number = std::strtoll(token.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    struct SRange
    {
        char kind;
        long long low;
        long long high;
    };
    static const SRange ranges[] = {{'u', 0, 0xFFFFFFFFLL},
                                    {'i', -0x80000000LL, 0x7FFFFFFFLL},
                                    {'s', 0, 0xFFFF},
                                    {'c', 0, 0xFF}};
    for (const SRange& range : ranges)
        if (range.kind == kind)
        {
            value = static_cast<double>(number);
            return number >= range.low && number <= range.high;
        }
    return false;
}
} // namespace

const std::vector<SParameter>& ParameterTable()
{
    return g_parameters;
}

// Names must match exactly. The pointer stays good for the whole run, as the table is const and
// never grows.
const SParameter* FindParameter(const std::string& name)
{
    for (const SParameter& parameter : g_parameters)
        if (name == parameter.name)
            return &parameter;
    return nullptr;
}

bool ParseParameterValue(const SParameter& parameter, const std::string& text, std::vector<double>& values,
                         std::string& error)
{
    values.clear();
    const size_t expected = std::strlen(parameter.valueKinds);
    std::stringstream stream(text);
    std::string token;
    while (std::getline(stream, token, ','))
    {
        double value = 0.0;
        if (values.size() >= expected || !ParseOne(parameter.valueKinds[values.size()], token, value))
            break;
        values.push_back(value);
        token.clear();
    }
    if (values.size() != expected || !token.empty() || stream.good())
    {
        error = std::string("value for ") + parameter.name + " must be " + std::to_string(expected) +
                " comma-separated value(s) of kind " + parameter.valueKinds + ", got \"" + text + "\"";
        values.clear();
        return false;
    }
    return true;
}
