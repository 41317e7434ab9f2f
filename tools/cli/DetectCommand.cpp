#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ParameterTable.h"
#include "tools/host/ResultText.h"

namespace
{
// The options a kind takes, as bits.
enum : unsigned int
{
    // Each group has a bit of its own, so masks combine with | and one & tests them. Rectangle
    // takes 1 | 2 = 3; --triangle has bit 4, and 3 & 4 = 0 means it does not apply. A new group
    // needs the next free power of two, 64.
    kDistanceOption = 1,
    kSizeOption = 2,
    kTriangleOption = 4,
    kSlotOptions = 8, // catch direction and the two files
    kPairOption = 16,
    kWidthOption = 32
};

struct SKind
{
    const char* name;
    unsigned int type;
    unsigned int options;
};

// The masks also guard the casts in RunSteps. Giving a kind an option bit is right only if its
// object implements the interface that RunSteps casts to for that option.
const SKind c_kinds[] = {
    {"line", eDetectLine, kDistanceOption},
    {"rectangle", eDetectRect, kDistanceOption | kSizeOption},
    {"triangle", eDetectTriangle, kDistanceOption | kTriangleOption},
    {"workpiece-slot", eDetectWorkPieceSlot, kDistanceOption | kSlotOptions},
    {"cow-nipple", eDetectCowNipple, kPairOption},
    {"red-dates", eDetectRedDates, kWidthOption},
    {"asparagus", eDetectAsparagus, kWidthOption},
};

// The form of each valued option, read by the parameter parser.
const SParameter c_distanceForm = {"--distance", 'i', 2, "lower, upper", "", {}, {}};
// RunSteps indexes the parsed values by the counts in these forms, 2 for a size and 3 for a
// triangle, so a count and the code that reads it must change together.
const SParameter c_sizeForm = {"--size", 'd', 2, "width, height", "", {}, {}};
const SParameter c_triangleForm = {"--triangle", 'd', 3, "the triangle's three values", "", {}, {}};
const SParameter c_pairForm = {"--pair", 'i', 2, "low, high", "", {}, {}};
const SParameter c_catchForm = {"--catch-direction", 'c', 1, "", "", {}, {}};
const SParameter c_widthForm = {"--target-width", 'd', 1, "", "", {}, {}};

struct SDetectOptions
{
    SSessionOptions session;
    std::string kind;
    // An outer entry is one use of the option and the inner vector holds its numbers: sizes of 10,
    // 20 and 30, 40 become {{10, 20}, {30, 40}}. An empty outer vector means the option was not
    // given.
    std::vector<std::vector<double>> distance, sizes, triangles, pair, catchDirection, targetWidth;
    std::string standardFile;
    std::string machineFile;
    bool noTrigger = false;
    // The options belong to the CLI11 command; their count after parsing tells whether they were
    // used.
    std::vector<std::pair<CLI::Option*, unsigned int>> given; // each kind-bound option and its bit
};

// Parses text by form into one more entry of values; a value that does not fit is a
// usage error.
void ParseValues(const SParameter& form, const std::string& text, std::vector<std::vector<double>>& values)
{
    std::vector<double> parsed;
    std::string error;
    if (!ParseParameterValue(form, text, parsed, error))
        throw CLI::ValidationError(error);
    // Added only once the whole text has parsed, so values never holds a refused entry.
    values.push_back(parsed);
}

// An option whose value has form, given once, or (repeatable) once per entry.
CLI::Option* AddValuesOption(CLI::App& command, const SParameter& form, std::vector<std::vector<double>>& values,
                             bool repeatable, const std::string& description)
{
    // The help takes its wording from the same form the parser uses, so the two stay in step. The
    // callbacks below keep references to form and values, so both must outlive the parse; the
    // forms are file-level constants for that reason.
    const std::string help = description + ": " + ParameterForm(form);
    if (!repeatable)
        return command
            .add_option_function<std::string>(
                form.name, [&form, &values](const std::string& text) { ParseValues(form, text, values); }, help)
            ->type_name("VALUE");
    // TakeAll lets the option be repeated and hands over all its texts together. A vector option
    // would otherwise go on taking the words that follow it, such as ADDRESS, so expected(1)
    // limits each use to one.
    return command
        .add_option_function<std::vector<std::string>>(
            form.name,
            [&form, &values](const std::vector<std::string>& texts) {
                for (const std::string& text : texts)
                    ParseValues(form, text, values);
            },
            help)
        ->type_name("VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Returns a pointer into c_kinds, which stays valid for the whole run, or null for an unknown
// word.
const SKind* FindKind(const std::string& name)
{
    for (const SKind& kind : c_kinds)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

std::string KindNames()
{
    std::string names;
    // The separator goes in front of every name but the first, giving "line", then "line,
    // rectangle".
    for (const SKind& kind : c_kinds)
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

// A file the detect object can send: it opens and holds at least one byte.
bool IsSendableFile(const std::string& path)
{
    // Opening at the end makes tellg the file's length, so nothing has to be read. A file that did
    // not open fails the first test.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file && file.tellg() > 0;
}

// Prints the step's answer; false (after the failure line) when it is not 0. status gets
// the exit status: a value the library refuses (a fresh object refuses only values) is a
// usage error, anything else a failure.
bool Answered(const std::string& step, int result, int& status)
{
    if (result != KT_OK)
    {
        ReportFailure(step, result);
        status = result == KT_E_ARGUMENT ? kExitUsage : kExitFailure;
        return false;
    }
    std::printf("%s: accepted\n", step.c_str());
    return true;
}

// The workpiece slot's own steps: its catch direction and files.
int RunSlotSteps(const SDetectOptions& options, IKtDetectWorkPieceSlot& slot)
{
    int status = kExitSuccess;
    if (!options.catchDirection.empty())
    {
        // The form yields a single number, stored as a double. As an unsigned char it is still
        // printed as a number, because std::to_string promotes it to int.
        const unsigned char direction = static_cast<unsigned char>(options.catchDirection.back()[0]);
        if (!Answered("catch direction " + std::to_string(direction), slot.SetCatchDirect(direction), status))
            return status;
    }
    // Holding the path by reference and the call as a member pointer lets one loop serve both
    // files. The standard file goes first.
    const struct
    {
        const std::string& path;
        const char* what;
        void (IKtDetectWorkPieceSlot::*send)(const char*);
    } files[] = {{options.standardFile, "workpiece standard file", &IKtDetectWorkPieceSlot::SendWorkpieceStandardFile},
                 {options.machineFile, "machine data file", &IKtDetectWorkPieceSlot::SendMachineDataFile}};
    for (const auto& file : files)
    {
        if (file.path.empty())
            continue;
        // The send calls return nothing, so a bad path has to be caught here. Each file is checked
        // just before its own turn: if the machine file is unusable, the standard file has already
        // been sent.
        if (!IsSendableFile(file.path))
            return ReportError(std::string("cannot send the ") + file.what + " " + file.path +
                               ": it cannot be read or is empty");
        (slot.*file.send)(file.path.c_str());
        // The detect object does not pass the sensor's answer to a file on.
        std::printf("%s %s: sent\n", file.what, file.path.c_str());
    }
    return kExitSuccess;
}

// Sets what the options give on the attached object, in a fixed order, then triggers it
// unless asked not to; stops at the first step that fails.
int RunSteps(const SDetectOptions& options, IKtDetect& detect)
{
    int status = kExitSuccess;
    if (!options.distance.empty())
    {
        // The option can be given only once, so back() is its single entry.
        const std::vector<double>& range = options.distance.back();
        const std::string step = "distance " + std::to_string(static_cast<int>(range[0])) + " to " +
                                 std::to_string(static_cast<int>(range[1]));
        // A static_cast is not checked at run time. It rests on the kinds with kDistanceOption
        // (line, rectangle, triangle, workpiece-slot) being shapes.
        if (!Answered(step, static_cast<IKtDetectShape&>(detect).SetDetectDistance(static_cast<int>(range[0]),
                                                                                    static_cast<int>(range[1])), status))
            return status;
    }
    if (!options.sizes.empty())
    {
        std::vector<SKtNLSizeD> sizes;
        // All entries are gathered first because the object takes the list in one call; two --size
        // options make one call with two sizes.
        for (const std::vector<double>& size : options.sizes)
            sizes.push_back({size[0], size[1]});
        if (!Answered(std::to_string(sizes.size()) + " sizes kept for the detection",
                      static_cast<IKtDetectRect&>(detect).SetDetectRectParam(sizes), status))
            return status;
    }
    if (!options.triangles.empty())
    {
        std::vector<SKtNLTriangleInfo> triangles;
        for (const std::vector<double>& values : options.triangles)
            triangles.push_back({{values[0], values[1], values[2]}});
        if (!Answered(std::to_string(triangles.size()) + " triangles kept for the detection",
                      static_cast<IKtDetectTriangle&>(detect).SetDetectTriangleParam(triangles), status))
            return status;
    }
    // Decided by the object's type and not by an option, since RunSlotSteps itself skips whatever
    // was not given. With none of its options it does nothing and returns success.
    if (detect.GetDetectType() == eDetectWorkPieceSlot)
        status = RunSlotSteps(options, static_cast<IKtDetectWorkPieceSlot&>(detect));
    if (status != kExitSuccess)
        return status;
    if (!options.pair.empty())
    {
        const std::vector<double>& pair = options.pair.back();
        // Every form stores its values as double, so the integer pair is cast back before the
        // call.
        const int low = static_cast<int>(pair[0]);
        const int high = static_cast<int>(pair[1]);
        if (!Answered("pair " + std::to_string(low) + ", " + std::to_string(high),
                      static_cast<IKtDetectCowNipple&>(detect).SetDetectCowNippleParam(low, high), status))
            return status;
    }
    if (!options.targetWidth.empty())
    {
        // Red dates and asparagus keep the width without sending it; both take it alike.
        const double width = options.targetWidth.back()[0];
        // The two interfaces each have their own SetTargetWidth, so the type picks the cast. Only
        // red-dates and asparagus carry kWidthOption, so anything that is not red dates is
        // asparagus here; a third kind with that bit would need its own branch.
        const int result = detect.GetDetectType() == eDetectRedDates
                               ? static_cast<IKtDetectRedDates&>(detect).SetTargetWidth(width)
                               : static_cast<IKtDetectAsparagus&>(detect).SetTargetWidth(width);
        char text[64];
        // %g drops trailing zeros, so a width of 12.5 reads "12.5" where std::to_string would give
        // "12.500000".
        std::snprintf(text, sizeof(text), "target width %g kept", width);
        if (!Answered(text, result, status))
            return status;
    }
    // noTrigger is tested first, so with --no-trigger Detect is not called at all.
    if (!options.noTrigger && !Answered("detect", detect.Detect(), status))
        return status;
    return kExitSuccess;
}

int RunDetect(const SDetectOptions& options)
{
    const SKind* kind = FindKind(options.kind);
    if (!kind)
        return ReportUsage("no detection kind \"" + options.kind + "\"; the kinds are " + KindNames());
    for (const auto& given : options.given)
        if (given.first->count() > 0 && !(kind->options & given.second))
            return ReportUsage(given.first->get_name() + " does not apply to " + kind->name +
                               " detections (tavix detect --help)");
    // The library sends a file of at most 4 GiB - 1 bytes whole and says nothing of a
    // larger one: it is refused here, before anything is sent.
    for (const std::string* path : {&options.standardFile, &options.machineFile})
    {
        struct stat status{};
        if (!path->empty() && stat(path->c_str(), &status) == 0 &&
            static_cast<unsigned long long>(status.st_size) > std::numeric_limits<unsigned int>::max())
            return ReportUsage("cannot send " + *path + ": it holds " + std::to_string(status.st_size) +
                               " bytes, more than the 4294967295 a file sent to the sensor may hold");
    }
    IKtDetectFactory* factory = nullptr;
    if (!KtCreateDetectFactory(&factory))
        return ReportError("cannot create the detect factory");
    IKtDetect* detect = nullptr;
    const bool made = factory->CreateDetectObj(kind->type, nullptr, &detect);
    factory->Release();
    if (!made)
        return ReportError(std::string("cannot create a ") + kind->name + " detect object");

    int status = kExitFailure;
    CSensorSession session;
    if (session.Open(options.session))
    {
        const int attached = KtAttachDetectDevice(detect, session.GetDevice());
        status = attached == KT_OK ? RunSteps(options, *detect) : ReportFailure("attaching the detect object", attached);
    }
    // The object holds a reference on the device: it goes before the session.
    detect->Release();
    return status;
}
} // namespace

CommandRunner SetupDetectCommand(CLI::App& command)
{
    auto options = std::make_shared<SDetectOptions>();
    command.add_option("KIND", options->kind, "the detection: " + KindNames())->required();
    AddSensorArguments(command, options->session);
    // Every option tied to certain kinds has to be added to this list with its bit. One left out
    // would be accepted for any kind and could lead RunSteps to a cast that does not fit the
    // object.
    std::vector<std::pair<CLI::Option*, unsigned int>>& given = options->given;
    given.emplace_back(AddValuesOption(command, c_distanceForm, options->distance, false,
                                       "line, rectangle, triangle, workpiece-slot: the detection distance range"),
                       kDistanceOption);
    given.emplace_back(AddValuesOption(command, c_sizeForm, options->sizes, true,
                                       "rectangle: a size to look for (repeat for several)"),
                       kSizeOption);
    given.emplace_back(AddValuesOption(command, c_triangleForm, options->triangles, true,
                                       "triangle: a triangle to look for (repeat for several)"),
                       kTriangleOption);
    given.emplace_back(
        AddValuesOption(command, c_catchForm, options->catchDirection, false, "workpiece-slot: the catch direction"),
        kSlotOptions);
    // The two file options are plain strings with no form to parse; they share the slot bit with
    // the catch direction.
    given.emplace_back(command.add_option("--standard-file", options->standardFile,
                                          "workpiece-slot: send this workpiece standard file"),
                       kSlotOptions);
    given.emplace_back(
        command.add_option("--machine-file", options->machineFile, "workpiece-slot: send this machine data file"),
        kSlotOptions);
    given.emplace_back(AddValuesOption(command, c_pairForm, options->pair, false, "cow-nipple: the parameter pair"),
                       kPairOption);
    given.emplace_back(AddValuesOption(command, c_widthForm, options->targetWidth, false,
                                       "red-dates, asparagus: the target width (kept by the library, not sent)"),
                       kWidthOption);
    // Not added to given, because it applies to every kind.
    command.add_flag("--no-trigger", options->noTrigger, "set the parameters only; do not trigger a detection");
    command.footer("Each step prints what the sensor answered; the first refused step ends the command.");
    return [options] { return RunDetect(*options); };
}
