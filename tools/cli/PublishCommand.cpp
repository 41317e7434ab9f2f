// tavix publish: serves one or many sensors to a plant's message bus until interrupted.
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ResultText.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/ZmqFrameOutlet.h"

namespace
{
// Turns a command line into a publisher that runs until interrupted. SetupPublishCommand binds the
// arguments to one shared SPublishOptions and returns a runner, which hands the parsed values to
// RunPublish. There Configure first merges in the config file and checks the outcome, since each
// sensor's entry copies settings out of the merged configuration. The publisher then works from
// those entries while the calling thread only polls for the interrupt, and it is stopped before
// the ZeroMQ totals are printed.
struct SPublishOptions
{
    std::vector<std::string> addresses;
    // Its address is left for RunPublish, which sets it in each sensor's own copy.
    SSessionOptions session;      // how each sensor is described
    unsigned int type = eDetectLaser;
    std::string configFile;
    std::string broker;           // --mqtt
    std::string allowSet;         // --allow-set, comma-separated
    std::string zmqEndpoint;      // --zmq: where the points are published; empty for none
    unsigned long long zmqHighWaterMark = kZmqDefaultHighWaterMark;
    SPublishConfig config;
    CLI::App* command = nullptr;  // to tell which options were given
};

// Command-line options that a config file may also give, by the file's member name.
const struct
{
    // Must be spelled as SetupPublishCommand registers it: Configure looks it up with CLI11's
    // count(), which throws for an option the command doesn't have.
    const char* option;
    const char* member;
} c_fileOptions[] = {{"--mqtt", "mqtt"},
                     {"--topic-prefix", "topic_prefix"},
                     {"--client-id", "client_id"},
                     {"--username", "username"},
                     {"--password-file", "password_file"},
                     {"--cafile", "cafile"},
                     {"--certfile", "certfile"},
                     {"--keyfile", "keyfile"},
                     {"--allow-set", "allow_set"},
                     {"--summary-every", "summary_every"}};

// The detect types a session streams: laser lines and the shape results.
const std::vector<unsigned int> g_publishTypes = {eDetectLaser,   eDetectLaser1,  eDetect3DObject, eDetectCircle,
                                                  eDetectLaser17, eDetectLaser20, eDetectLaser21};

// Splits at commas and drops empty pieces, so "a,,b" gives a and b, and "" gives an empty list.
// Spaces are kept: "a, b" gives "a" and " b".
std::vector<std::string> SplitNames(const std::string& text)
{
    std::vector<std::string> names;
    std::stringstream list(text);
    std::string name;
    while (std::getline(list, name, ','))
        if (!name.empty())
            names.push_back(name);
    return names;
}

// The configuration from the options and the config file, checked; the exit status.
int Configure(SPublishOptions& options)
{
    SPublishConfig& config = options.config;
    std::string error;
    if (!options.broker.empty())
    {
        if (!ParseBrokerAddress(options.broker, config.broker.host, config.broker.port, error))
            return ReportUsage(error);
        // Set apart from the address because the later test for somewhere to publish looks at this
        // flag, not at the broker text.
        config.mqtt = true;
    }
    if (!options.allowSet.empty())
        config.allowSet = SplitNames(options.allowSet);
    if (!options.configFile.empty())
    {
        // Collects the file members whose options were typed, so the loader can tell which ones
        // the command line has settled. Counting occurrences rather than comparing values means
        // that "--summary-every 1" counts as given although 1 is also the default.
        std::vector<std::string> given;
        for (const auto& entry : c_fileOptions)
            if (options.command->count(entry.option) > 0)
                given.push_back(entry.member);
        if (!LoadPublishConfigFile(options.configFile, given, config, error))
            return ReportUsage(error);
    }
    // Comes after the file is loaded, because the password file may be named there instead of on
    // the command line.
    if (!config.passwordFile.empty() && !ReadPasswordFile(config.passwordFile, config.broker.password, error))
        return ReportError(error);
    // Runs on the merged settings, so values from the file and from the command line meet the same
    // checks.
    if (!CheckPublishConfig(config, error))
        return ReportUsage(error);
    // The loader receives only config, not the endpoint, so a ZeroMQ endpoint can come from the
    // command line alone, while MQTT may be turned on by either source.
    if (!config.mqtt && options.zmqEndpoint.empty())
        return ReportUsage("publish needs somewhere to publish: --mqtt HOST[:PORT] (or \"mqtt\" in --config) "
                           "or --zmq ENDPOINT");
    return kExitSuccess;
}

int RunPublish(SPublishOptions& options)
{
    const int status = Configure(options);
    if (status != kExitSuccess)
        return status;
    std::vector<SSensorPublishOptions> sensors;
    for (const std::string& address : options.addresses)
    {
        // One entry per address, in the order typed; an address given twice makes two entries. All
        // of them share the same type, prefix, allow list and summary interval.
        SSensorPublishOptions sensor;
        sensor.session = options.session;
        // Has to follow the copy of the shared session, which would otherwise overwrite the
        // address.
        sensor.session.address = address;
        sensor.detectType = options.type;
        sensor.summaryEvery = options.config.summaryEvery;
        sensor.topicPrefix = options.config.topicPrefix;
        sensor.allowSet = options.config.allowSet;
        sensors.push_back(sensor);
    }
    // Installed before anything is opened, so an interrupt during start-up is already handled when
    // the wait loop begins.
    InstallInterruptHandlers();
    CZmqFrameOutlet zmq; // outlives the publisher, which uses it
    CPublisher publisher;
    std::string error;
    if (!options.zmqEndpoint.empty())
    {
        // The cast loses nothing, as --zmq-hwm accepts only 1 to 1000000.
        if (!zmq.Open(options.zmqEndpoint, static_cast<int>(options.zmqHighWaterMark), error))
            return ReportError(error);
        publisher.AddOutlet(&zmq);
    }
    if (!publisher.Start(options.config, sensors, error))
        return ReportError(error);
    std::fprintf(stderr, "tavix: publishing %zu sensor(s) under %s/; stop with Ctrl-C\n", sensors.size(),
                 options.config.topicPrefix.c_str());
    // An interrupt is noticed at the next poll, so stopping begins up to about 50 ms after it.
    while (!IsInterrupted())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    publisher.Stop();
    if (!options.zmqEndpoint.empty())
        std::fprintf(stderr, "tavix: zmq: %llu frames published, %llu dropped\n",
                     static_cast<unsigned long long>(zmq.GetPublisher().GetPublished()),
                     static_cast<unsigned long long>(zmq.GetPublisher().GetDropped()));
    return kExitSuccess;
}
} // namespace

CommandRunner SetupPublishCommand(CLI::App& command)
{
    // CLI11 keeps references to these fields and writes them while parsing, after this function
    // has returned, so they must live on the heap. The returned runner's copy of the pointer keeps
    // them alive.
    auto options = std::make_shared<SPublishOptions>();
    options->command = &command;
    command.add_option("ADDRESS", options->addresses, "the sensors' IPv4 addresses or host names")->required();
    AddSensorDescriptionOptions(command, options->session);
    command.add_option("--config", options->configFile,
                       "read settings from this JSON file (docs/publish.md); options on the command line win");
    command.add_option("--mqtt", options->broker, "publish to the MQTT broker at HOST or HOST:PORT (default port "
                                                  "1883, 8883 with --cafile)");
    command.add_option("--topic-prefix", options->config.topicPrefix, "the first level of every topic")
        ->capture_default_str();
    command.add_option("--client-id", options->config.broker.clientId,
                       "the MQTT client id (default: tavix-publish-<host>-<process id>)");
    command.add_option("--username", options->config.broker.username, "log in to the broker as this user");
    command.add_option("--password-file", options->config.passwordFile,
                       "read the broker password from the first line of this file (it is never given on the "
                       "command line)");
    command.add_option("--cafile", options->config.broker.caFile,
                       "use TLS and check the broker against the certificates in this file");
    command.add_option("--certfile", options->config.broker.certFile, "this client's certificate, for TLS");
    command.add_option("--keyfile", options->config.broker.keyFile, "this client's private key, for TLS");
    command.add_option("--allow-set", options->allowSet,
                       "parameters that may be changed over MQTT, separated by commas (default: none); a change of "
                       "another is answered \"not allowed\" and never applied")
        ->type_name("NAME[,NAME...]");
    AddCountOption(command, "--summary-every", options->config.summaryEvery, 1, 1000000000ull,
                   "publish the summary of one laser frame in this many (default 1: every frame)");
    command.add_option("--zmq", options->zmqEndpoint,
                       "also publish every laser frame's points on a ZeroMQ PUB socket bound here, such as "
                       "tcp://*:5556 (docs/publish-zeromq.md)")
        ->type_name("ENDPOINT");
    AddCountOption(command, "--zmq-hwm", options->zmqHighWaterMark, 1, 1000000,
                   "frames that may wait for one ZeroMQ subscriber before frames are dropped (default " +
                       std::to_string(kZmqDefaultHighWaterMark) + ")");
    // A number outside g_publishTypes is refused during parsing, before RunPublish is reached. The
    // help text repeats that list by hand, so the two must be changed together.
    command.add_option("--type", options->type,
                       "detect type of the results: 0 laser lines (also 1, 17, 20, 21), 11 3D objects, 12 circles")
        ->check(CLI::IsMember(g_publishTypes))
        ->capture_default_str();
    return [options] { return RunPublish(*options); };
}
