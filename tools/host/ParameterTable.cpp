/*
 * Reads and writes sensor parameters through one static table, whose rows pair a name with lambdas
 * that call the device. On the way in, ParseParameterValue splits the text at commas, checks each
 * piece against the row's kind and yields doubles, which the row's setter casts to the types its
 * device call takes. On the way out, the getter calls the device and turns the result into text.
 * Setters index and cast without checks, so their values must first have passed
 * ParseParameterValue for the same row. Help and error texts draw on the same rows and kind
 * descriptions as the parser.
 */
#include "tools/host/ParameterTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/host/PrintableText.h"

namespace
{
using Values = std::vector<double>;

std::string Join(std::initializer_list<double> values)
{
    std::ostringstream text;
    // Ten significant digits show every 32-bit integer in full; the stream's default of six would
    // turn 4294967295 into 4.29497e+09, which ParseOne refuses for whole numbers.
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

// Gives words that ParseOne accepts for kind b, so a flag that was read can be set again as it
// stands.
std::string OnOff(bool on)
{
    return on ? "on" : "off";
}

// Precondition: i is below the row's count and the value lies in the range of its kind. A double
// holds every 32-bit integer exactly, so the trip through Values loses nothing.
unsigned int U(const Values& values, size_t i)
{
    return static_cast<unsigned int>(values[i]);
}

// The signed counterpart of U, for rows of kind i, under the same precondition.
int I(const Values& values, size_t i)
{
    return static_cast<int>(values[i]);
}

// Getters that report their code through a pointer and return the value.
int FlagThroughCode(int (IKtTavixDevice::*getter)(int*), IKtTavixDevice& device, std::string& text, bool asFlag)
{
    int code = KT_OK;
    const int value = (device.*getter)(&code);
    // On any other code text stays as the caller passed it, while the getters that fill text
    // themselves do so whatever the code. Either way the result code decides whether text means
    // anything.
    if (code == KT_OK)
        text = asFlag ? OnOff(value != 0) : std::to_string(value);
    return code;
}

// A row's kind and count must suit its setter: kind s stops at 65535, which keeps the cast to
// unsigned short lossless, and count must exceed the highest index the setter reads (detect-roi
// has 8 and reads 0 to 7). A nullptr getter becomes an empty std::function, which tests as false
// and keeps the row out of the list of readable parameters.
const std::vector<SParameter> g_parameters = {
    {"expose", 'u', 2, "mode,value", "exposure mode and value",
     [](IKtTavixDevice& d, std::string& text) {
         // Starting from zero keeps the text well defined even if the call fails without filling
         // its outputs; the other getters with output arguments do the same.
         EKtNLExposeMode mode{};
         unsigned int value = 0;
         const int r = d.GetExpose(mode, value);
         text = Join({static_cast<double>(mode), static_cast<double>(value)});
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetExpose(static_cast<EKtNLExposeMode>(U(v, 0)), U(v, 1)); }},
    {"awb", 'b', 1, "", "automatic white balance",
     [](IKtTavixDevice& d, std::string& text) {
         unsigned char on = 0;
         const int r = d.IsEnableAWB(on);
         text = OnOff(on != 0);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableAWB(static_cast<unsigned char>(U(v, 0))); }},
    {"frame-rate", 's', 1, "", "frames per second",
     [](IKtTavixDevice& d, std::string& text) {
         unsigned short rate = 0;
         const int r = d.GetFrameRate(rate);
         text = std::to_string(rate);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetFrameRate(static_cast<unsigned short>(U(v, 0))); }},
    {"acc", 'b', 1, "", "acceleration", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableAcc(static_cast<unsigned char>(U(v, 0))); }},
    {"denoise", 'b', 1, "", "denoising", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableDenoise(static_cast<unsigned char>(U(v, 0))); }},
    {"trans-pic-mode", 'b', 1, "", "image transfer mode",
     [](IKtTavixDevice& d, std::string& text) {
         return FlagThroughCode(&IKtTavixDevice::IsEnableTransPicMode, d, text, true);
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableTransPicMode(static_cast<unsigned char>(U(v, 0))); }},
    {"dynamic-roi", 'b', 1, "", "dynamic region of interest", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableDynamicROI(static_cast<unsigned char>(U(v, 0))); }},
    {"trigger-mode", 'u', 1, "", "trigger mode",
     [](IKtTavixDevice& d, std::string& text) {
         unsigned int mode = 0;
         const int r = d.GetTriggerMode(mode);
         text = std::to_string(mode);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetTriggerMode(U(v, 0)); }},
    {"robot-calib", 'd', 16, "4x4 matrix row by row", "robot calibration matrix",
     [](IKtTavixDevice& d, std::string& text) {
         double matrix[16] = {};
         const int r = d.GetRobotCalibParam(matrix);
         std::ostringstream out;
         // Elements are rounded to ten significant digits, so 0.123456789012 is shown as
         // 0.123456789 and setting the text again need not restore the exact double.
         out.precision(10);
         for (int i = 0; i < 16; ++i)
             out << (i ? "," : "") << matrix[i];
         text = out.str();
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) {
         double matrix[16];
         // Copies all 16 elements unchecked, relying on the row's count of 16, which
         // ParseParameterValue enforces.
         for (int i = 0; i < 16; ++i)
             matrix[i] = v[i];
         return d.SetRobotCalibParam(matrix);
     }},
    {"laser-detect-mode", 'c', 1, "", "laser detection mode", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.SetLaserDetectMode(static_cast<unsigned char>(U(v, 0))); }},
    {"detect-object-count", 'u', 1, "", "objects to detect", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.SetDetectObjectCount(U(v, 0)); }},
    {"camera-gain", 's', 1, "", "camera gain",
     [](IKtTavixDevice& d, std::string& text) {
         unsigned short gain = 0;
         const int r = d.GetCameraGain(0, gain);
         text = std::to_string(gain);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetCameraGain(0, static_cast<unsigned short>(U(v, 0))); }},
    {"detect-mode", 'u', 1, "", "detection mode", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.SetDetectMode(U(v, 0)); }},
    {"detect-thres", 'i', 2, "first,second", "detection thresholds",
     [](IKtTavixDevice& d, std::string& text) {
         int a = 0;
         int b = 0;
         const int r = d.GetDetectThres(a, b);
         text = Join({static_cast<double>(a), static_cast<double>(b)});
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.SetDetectThres(I(v, 0), I(v, 1)); }},
    {"eye-roi", 'b', 1, "", "the sensor's own region of interest",
     [](IKtTavixDevice& d, std::string& text) {
         bool on = false;
         const int r = d.IsEnableEyeROI(on);
         text = OnOff(on);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableEyeROI(v[0] != 0.0); }},
    {"edge-image", 'b', 1, "", "edge images",
     [](IKtTavixDevice& d, std::string& text) {
         bool on = false;
         const int r = d.IsEnableEdgeImage(on);
         text = OnOff(on);
         return r;
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableEdgeImage(v[0] != 0.0); }},
    {"expose-thres", 'u', 2, "type,value", "exposure threshold type and value",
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
    {"enhanced-detection", 'b', 1, "", "enhanced detection",
     [](IKtTavixDevice& d, std::string& text) {
         return FlagThroughCode(&IKtTavixDevice::IsEnableEnhancedDetection, d, text, true);
     },
     [](IKtTavixDevice& d, const Values& v) { return d.EnableEnhancedDetection(static_cast<unsigned char>(U(v, 0))); }},
    {"low-level-laser", 'b', 1, "", "low-level laser detection",
     [](IKtTavixDevice& d, std::string& text) {
         return FlagThroughCode(&IKtTavixDevice::IsEnableLowLevelLaserDetect, d, text, true);
     },
     [](IKtTavixDevice& d, const Values& v) {
         return d.EnableLowLevelLaserDetect(static_cast<unsigned char>(U(v, 0)));
     }},
    {"gap", 'u', 1, "", "gap",
     [](IKtTavixDevice& d, std::string& text) { return FlagThroughCode(&IKtTavixDevice::GetGap, d, text, false); },
     [](IKtTavixDevice& d, const Values& v) { return d.SetGap(U(v, 0)); }},
    {"debug-code", 'd', 1, "", "debug code", nullptr, [](IKtTavixDevice& d, const Values& v) { return d.SetDebugCode(v[0]); }},
    {"log-type", 'u', 1, "", "log type", nullptr, [](IKtTavixDevice& d, const Values& v) { return d.SetLogType(U(v, 0)); }},
    {"detect-roi", 'i', 8, "the left region's four fields, then the right's", "detection regions of the left and right images",
     [](IKtTavixDevice& d, std::string& text) {
         SKtNLROIRect left{};
         SKtNLROIRect right{};
         const int r = d.GetDetectROI(left, right);
         // The order must match the indices in the setter below, 0 to 3 for left and 4 to 7 for
         // right, so that text from a read can be passed back to a set.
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
    {"flash-light", 'b', 1, "", "flash light", nullptr,
     [](IKtTavixDevice& d, const Values& v) { return d.EnableFlashLight(static_cast<unsigned char>(U(v, 0))); }},
    {"image-quality", 'u', 1, "", "image compression of transferred images (kept by the library)",
     [](IKtTavixDevice& d, std::string& text) {
         // This call hands back the value itself and no result code, so the row reports KT_OK.
         text = std::to_string(static_cast<unsigned int>(d.GetTransImageQuality()));
         return static_cast<int>(KT_OK);
     },
     [](IKtTavixDevice& d, const Values& v) {
         d.SetTransImageQuality(static_cast<EKtNLImageCompress>(U(v, 0)));
         return static_cast<int>(KT_OK);
     }},
};

// What the values mean, where the library or the emulator knows it; the sensor defines the
// rest, so values without a known unit are in sensor units.
const struct
{
    // Matched against SParameter::name by ParameterMeaning. A name that matches no row has no
    // effect, and a row without an entry simply gets no second line in the help.
    const char* name;
    const char* meaning;
} g_meanings[] = {
    {"expose", "mode and value in sensor units; the emulator ignores the mode and scales brightness by value / 5000"},
    {"trigger-mode", "the sensor's modes: 0 runs freely; the others hold the stream until a trigger comes "
                     "(the emulator never sends one: set 0 to stream again)"},
    {"laser-detect-mode", "the sensor's numbers"},
    {"camera-gain", "sensor units; the emulator scales brightness by gain / 100"},
    {"detect-mode", "the sensor's numbers"},
    {"detect-thres", "sensor units"},
    {"expose-thres", "type and value in sensor units; the value is sent only with type 0"},
    {"gap", "sensor units"},
    {"debug-code", "the sensor's numbers"},
    {"log-type", "the sensor's numbers"},
    {"detect-roi", "four fields per image in the sensor's numbers; the first and third place decoded images (x, y)"},
    {"flash-light", "not supported: always refused"},
    {"image-quality", "the sensor's numbers; 2 by default"},
};

// Ties a kind letter to its wording and its inclusive bounds. The wording is shown to users as the
// rule, so it has to change together with the bounds.
struct SValueKind
{
    char kind;
    const char* words; // what a value of this kind is, for help and errors
    // Both bounds are compared only for kinds read as whole numbers; ParseOne returns before using
    // them for b and d, which is why d can carry 0 and 0.
    long long low;
    long long high;
};
const SValueKind g_kinds[] = {
    {'u', "a whole number from 0 to 4294967295", 0, 0xFFFFFFFFLL},
    {'i', "a whole number from -2147483648 to 2147483647", -0x80000000LL, 0x7FFFFFFFLL},
    {'s', "a whole number from 0 to 65535", 0, 0xFFFF},
    {'c', "a whole number from 0 to 255", 0, 0xFF},
    {'b', "on or off (or 1 or 0, true or false)", 0, 1},
    {'d', "a number", 0, 0},
};

// A letter missing from g_kinds falls back to the first entry, u, so the order of that array
// matters. The reference points to static data and stays valid.
const SValueKind& KindOf(const SParameter& parameter)
{
    for (const SValueKind& kind : g_kinds)
        if (kind.kind == parameter.kind)
            return kind;
    return g_kinds[0];
}

// Whether token is written as the kind's help says: digits, a minus first for signed
// kinds, and for numbers a decimal point and an exponent. Nothing else (no space, sign
// "+", hexadecimal, "inf" or NUL byte), so that the value applied is the whole text.
bool HasNumberForm(const SValueKind& kind, const std::string& token)
{
    // The lambda below advances this shared position and returns how many digits it passed, so
    // each step continues where the last one stopped.
    size_t at = 0;
    auto digits = [&] {
        const size_t from = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9')
            ++at;
        return at - from;
    };
    // For the unsigned kinds the minus is not consumed, so digits() then finds nothing and even
    // "-0" is refused.
    if (at < token.size() && token[at] == '-' && (kind.kind == 'i' || kind.kind == 'd'))
        ++at;
    size_t mantissa = digits();
    if (kind.kind == 'd')
    {
        if (at < token.size() && token[at] == '.')
        {
            ++at;
            // Digits on both sides of the point count together, so "5." and ".5" pass while "."
            // alone fails.
            mantissa += digits();
        }
        if (mantissa > 0 && at < token.size() && (token[at] == 'e' || token[at] == 'E'))
        {
            ++at;
            if (at < token.size() && (token[at] == '-' || token[at] == '+'))
                ++at;
            // An exponent mark needs at least one digit after it: "1e-3" passes, "1e" and "1e-" do
            // not.
            if (digits() == 0)
                return false;
        }
    }
    return mantissa > 0 && at == token.size();
}

// Parses one value of the given kind; false when it does not fit.
bool ParseOne(const SValueKind& kind, const std::string& token, double& value)
{
    if (kind.kind == 'b')
    {
        static const struct
        {
            const char* text;
            double value;
        } words[] = {{"1", 1}, {"0", 0}, {"on", 1}, {"off", 0}, {"true", 1}, {"false", 0}};
        // The comparison is exact and case-sensitive: "on" matches, "On" does not.
        for (const auto& word : words)
            if (token == word.text)
            {
                value = word.value;
                return true;
            }
        return false;
    }
    // Has to come before the conversions, which skip leading spaces and stop at a NUL byte: for
    // the bytes '5', NUL, '7' they would return 5, and the test of *end would see a proper end.
    if (!HasNumberForm(kind, token))
        return false;
    char* end = nullptr;
    // The conversions set errno on a range error but do not reset it on success, so an old value
    // would make a good number fail.
    errno = 0;
    if (kind.kind == 'd')
    {
        value = std::strtod(token.c_str(), &end);
        // Text of the right form can still be too large for a double: "1e999" sets errno and is
        // refused.
        return errno == 0 && *end == '\0' && std::isfinite(value);
    }
    // long long is wider than every bound in g_kinds, so 70000 for kind s is read correctly and
    // then fails against 65535. Digits too many even for long long set errno.
    const long long number = std::strtoll(token.c_str(), &end, 10);
    value = static_cast<double>(number);
    return errno == 0 && *end == '\0' && number >= kind.low && number <= kind.high;
}
} // namespace

const std::vector<SParameter>& ParameterTable()
{
    return g_parameters;
}

// The name must match exactly, including case. The pointer leads into the constant table, so the
// caller must not free it and can keep it while the program runs.
const SParameter* FindParameter(const std::string& name)
{
    for (const SParameter& parameter : g_parameters)
        if (name == parameter.name)
            return &parameter;
    return nullptr;
}

// A single value gives just the kind's words. For expose the result is "2 values separated by
// commas (mode,value), each a whole number from 0 to 4294967295".
std::string ParameterForm(const SParameter& parameter)
{
    const char* words = KindOf(parameter).words;
    if (parameter.count == 1)
        return words;
    return std::to_string(parameter.count) + " values separated by commas (" + parameter.fields + "), each " + words;
}

const char* ParameterMeaning(const SParameter& parameter)
{
    for (const auto& entry : g_meanings)
        if (std::strcmp(entry.name, parameter.name) == 0)
            return entry.meaning;
    // An empty string rather than null, because ParameterHelp reads the first character without a
    // null check.
    return "";
}

std::string ParameterHelp(bool writable)
{
    std::string help = writable ? "Parameters that can be set:\n" : "Parameters that can be read:\n";
    for (const SParameter& parameter : g_parameters)
        if (writable ? static_cast<bool>(parameter.set) : static_cast<bool>(parameter.get))
        {
            std::string name = parameter.name;
            // Pads names to 21 characters so the descriptions line up, and leaves at least one
            // space after a longer name. The meaning line below is indented by the same width plus
            // 2.
            name.resize(std::max<size_t>(name.size() + 1, 21), ' ');
            help += "  " + name + parameter.description + ": " + ParameterForm(parameter) + "\n";
            const char* meaning = ParameterMeaning(parameter);
            if (*meaning)
                help += std::string(2 + name.size(), ' ') + meaning + "\n";
        }
    // Drops the last newline. The heading ensures there is one, even if no row qualifies.
    help.pop_back();
    return help;
}

bool ParseParameterValue(const SParameter& parameter, const std::string& text, std::vector<double>& values,
                         std::string& error)
{
    values.clear();
    const SValueKind& kind = KindOf(parameter);
    std::stringstream stream(text);
    std::string token;
    bool fits = true;
    // Empty text yields no token at all, so it fails on the number of values below; an empty piece
    // as in "1,,2" does reach ParseOne and is refused there.
    while (fits && std::getline(stream, token, ','))
    {
        double value = 0.0;
        // The count is tested first, so "1,2,3" for a row of two values stops at the third without
        // parsing it, and long input cannot grow the vector much beyond count.
        fits = values.size() < parameter.count && ParseOne(kind, token, value);
        values.push_back(value);
    }
    // A trailing comma leaves an empty last value, which getline does not return.
    if (!fits || values.size() != parameter.count || (!text.empty() && text.back() == ','))
    {
        // ShortPrintable cuts the echoed input to its default length and escapes control
        // characters, so the message stays short and printable.
        error = std::string(parameter.name) + " takes " + ParameterForm(parameter) + "; got \"" + ShortPrintable(text) + "\"";
        // Leaves no partial result behind: after a failure the caller sees an empty vector.
        values.clear();
        return false;
    }
    return true;
}
