/*
 * Collects and checks the publisher's settings. LoadPublishConfigFile matches the members of a
 * JSON object with the table c_members, whose rows say where a value goes; the broker address
 * passes through ParseBrokerAddress on the way. A value is checked by itself while loading, but
 * rules that join several settings wait for CheckPublishConfig, since the command line and the
 * file may each give a part. Loading keeps only the path of a password file; ReadPasswordFile is a
 * separate step. Failures return false with a text in error.
 */
#include "tools/publish/PublishConfig.h"

#include <algorithm>
#include <fstream>

#include "tools/host/JsonText.h"
#include "tools/host/OptionValues.h"
#include "tools/host/ParameterTable.h"

namespace
{
// Longest config file, password and topic prefix read.
constexpr size_t kMaxConfigBytes = 64 * 1024;
constexpr size_t kMaxPasswordBytes = 1024;
constexpr size_t kMaxPrefixBytes = 256;

// Reads a whole file of at most limit bytes; text is changed only on success.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& text, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot read " + path;
        return false;
    }
    // One byte more than the limit is asked for, which tells a file that is too long from one that
    // just fits: with a limit of 1024, 1024 bytes pass and a 1025th refuses the file, however long
    // it is.
    std::string content(limit + 1, '\0');
    file.read(&content[0], static_cast<std::streamsize>(content.size()));
    const size_t length = static_cast<size_t>(file.gcount());
    if (length > limit)
    {
        error = path + " is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    text = content.substr(0, length);
    return true;
}

// The error is only the end of a sentence; LoadPublishConfigFile puts the path and the member's
// name before it, as in "PATH: username takes a text".
bool TextValue(const nlohmann::json& value, std::string& out, std::string& error)
{
    if (!value.is_string())
    {
        error = "takes a text";
        return false;
    }
    out = value.get<std::string>();
    return true;
}

bool StoreBroker(const nlohmann::json& value, SPublishConfig& config, std::string& error)
{
    std::string text;
    if (!TextValue(value, text, error) || !ParseBrokerAddress(text, config.broker.host, config.broker.port, error))
        return false;
    // Set only once the address has been accepted, since this flag says that a broker was named.
    config.mqtt = true;
    return true;
}

bool StoreAllowSet(const nlohmann::json& value, SPublishConfig& config, std::string& error)
{
    if (!value.is_array())
    {
        error = "takes a list of parameter names";
        return false;
    }
    // The file's list replaces what was there and is not added to it. Whether the names are
    // parameters that can be set is checked later, in CheckPublishConfig.
    config.allowSet.clear();
    for (const nlohmann::json& item : value)
    {
        std::string name;
        if (!TextValue(item, name, error))
            return false;
        config.allowSet.push_back(name);
    }
    return true;
}

bool StoreSummaryEvery(const nlohmann::json& value, SPublishConfig& config, std::string& error)
{
    // Anything but a number becomes 0, which the range test refuses with the same error.
    const double number = value.is_number() ? value.get<double>() : 0;
    // The range is tested first, so that the conversion to long long is made only for values that
    // fit it. 2.0 equals its converted value and passes; 2.5 becomes 2, differs and is refused.
    if (number < 1 || number > 1e9 || number != static_cast<long long>(number))
    {
        error = "takes a whole number from 1 to 1000000000";
        return false;
    }
    config.summaryEvery = static_cast<unsigned long long>(number);
    return true;
}

// One member of the config file: its name and where its value goes, either a text
// (text set) or a value that store checks and keeps.
struct SConfigMember
{
    // Both the key in the JSON object and the name looked up among the options already given.
    const char* name;
    // Returns a reference into config, so that TextValue writes straight to the setting.
    std::string& (*text)(SPublishConfig& config);
    // Used when text is null; a row has exactly one of the two, and the loader calls store without
    // a further test.
    bool (*store)(const nlohmann::json& value, SPublishConfig& config, std::string& error);
};

using Config = SPublishConfig;
// A new setting needs a row here, as a key without one makes the whole file fail.
const SConfigMember c_members[] = {
    {"mqtt", nullptr, StoreBroker},
    {"topic_prefix", [](Config& c) -> std::string& { return c.topicPrefix; }, nullptr},
    {"client_id", [](Config& c) -> std::string& { return c.broker.clientId; }, nullptr},
    {"username", [](Config& c) -> std::string& { return c.broker.username; }, nullptr},
    {"password", [](Config& c) -> std::string& { return c.broker.password; }, nullptr},
    {"password_file", [](Config& c) -> std::string& { return c.passwordFile; }, nullptr},
    {"cafile", [](Config& c) -> std::string& { return c.broker.caFile; }, nullptr},
    {"certfile", [](Config& c) -> std::string& { return c.broker.certFile; }, nullptr},
    {"keyfile", [](Config& c) -> std::string& { return c.broker.keyFile; }, nullptr},
    {"allow_set", nullptr, StoreAllowSet},
    {"summary_every", nullptr, StoreSummaryEvery},
};
} // namespace

// Splits the text in one of two ways, then checks host and port together. host and port may have
// been changed even when it returns false.
bool ParseBrokerAddress(const std::string& text, std::string& host, int& port, std::string& error)
{
    const std::string refused = "MQTT broker \"" + text + "\" ";
    std::string portText;
    bool hasPort = false;
    if (!text.empty() && text[0] == '[')
    {
        // "[::1]:1883" gives the host "::1" and the rest ":1883"; "[::1]" alone leaves the rest
        // empty and so has no port. Anything else after the bracket is refused.
        const size_t close = text.find(']');
        const std::string rest = close == std::string::npos ? "" : text.substr(close + 1);
        if (close == std::string::npos || (!rest.empty() && rest[0] != ':'))
        {
            error = refused + "is neither HOST, HOST:PORT nor [IPv6]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        hasPort = !rest.empty();
        portText = hasPort ? rest.substr(1) : "";
    }
    else
    {
        // With two colons and no brackets, the last group could be a port or a part of the
        // address, so the text is refused. "broker:1884" has one and splits there.
        const size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)
        {
            error = refused + "has an IPv6 address: write it in brackets, as [::1]:1883";
            return false;
        }
        host = text.substr(0, colon);
        // Kept apart from portText, so that "broker:" goes on to the port check with an empty text
        // instead of passing as an address without a port.
        hasPort = colon != std::string::npos;
        portText = hasPort ? text.substr(colon + 1) : "";
    }
    // 0 stands for no port given; CMqttClient::Start then picks one by whether TLS is used.
    port = 0;
    if (host.empty())
    {
        error = refused + "has no host";
        return false;
    }
    if (!hasPort)
        return true;
    unsigned long long value = 0;
    std::string why;
    if (!ParseWholeNumber(portText, 1, 65535, value, why))
    {
        error = refused + "takes a port from 1 to 65535";
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

bool LoadPublishConfigFile(const std::string& path, const std::vector<std::string>& given, SPublishConfig& config,
                           std::string& error)
{
    std::string text;
    if (!ReadSmallFile(path, kMaxConfigBytes, text, error))
        return false;
    nlohmann::json root;
    if (!ParseJson(text, root, error))
    {
        error = path + ": " + error;
        return false;
    }
    if (!root.is_object())
    {
        error = path + ": the settings are one JSON object";
        return false;
    }
    // Members are stored as they are read, so after a failure config may hold some of the file's
    // values and should not be used.
    for (const auto& member : root.items())
    {
        const SConfigMember* row = nullptr;
        for (const SConfigMember& candidate : c_members)
            if (member.key() == candidate.name)
                row = &candidate;
        // Tested before the skip below, so a misspelled name is reported whatever the command line
        // gave.
        if (!row)
        {
            error = path + ": no setting named \"" + member.key() + "\"";
            return false;
        }
        // The command line's value wins, and the file's value is then not even checked for its
        // type.
        if (std::find(given.begin(), given.end(), member.key()) != given.end())
            continue;
        std::string why;
        if (row->text ? !TextValue(member.value(), row->text(config), why) : !row->store(member.value(), config, why))
        {
            error = path + ": " + member.key() + " " + why;
            return false;
        }
    }
    return true;
}

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error)
{
    std::string text;
    // The limit holds for the whole file, not just for its first line.
    if (!ReadSmallFile(path, kMaxPasswordBytes, text, error))
        return false;
    // Stops at either character, so both kinds of line end work: "abc\r\n" gives "abc". Without a
    // line end the whole text is taken; spaces are kept as part of the password.
    const size_t end = text.find_first_of("\r\n");
    password = text.substr(0, end);
    if (password.empty())
    {
        error = "the password file " + path + " has no password on its first line";
        return false;
    }
    return true;
}

// Meant for the settings as finally combined; it changes nothing and reports the first rule that
// is broken.
bool CheckPublishConfig(const SPublishConfig& config, std::string& error)
{
    const std::string& prefix = config.topicPrefix;
    // The test for empty comes first because front and back need a character. + and # are MQTT
    // wildcards, not allowed in a topic published to. SensorTopic adds its own slash after the
    // prefix, so one at the end would make an empty level.
    if (prefix.empty() || prefix.size() > kMaxPrefixBytes || prefix.find_first_of("+#") != std::string::npos ||
        prefix.front() == '/' || prefix.back() == '/' || prefix.find('\0') != std::string::npos)
    {
        error = "the topic prefix \"" + prefix +
                "\" must be 1 to 256 bytes without + or # and must not begin or end with /";
        return false;
    }
    for (const std::string& name : config.allowSet)
    {
        const SParameter* parameter = FindParameter(name);
        // A parameter that exists but has no set is refused like an unknown name.
        if (!parameter || !parameter->set)
        {
            error = "--allow-set: \"" + name + "\" is no parameter that can be set (tavix set --help lists them)";
            return false;
        }
    }
    const SMqttSettings& broker = config.broker;
    // True when exactly one of the two files is given.
    if (!broker.keyFile.empty() != !broker.certFile.empty())
    {
        error = "--certfile and --keyfile go together";
        return false;
    }
    // The check above leaves both files or neither, so testing the certificate covers the key too.
    if (broker.caFile.empty() && !broker.certFile.empty())
    {
        error = "--certfile and --keyfile need --cafile (TLS)";
        return false;
    }
    // A password file counts as a password here, whether or not it has been read yet.
    if (broker.username.empty() && (!broker.password.empty() || !config.passwordFile.empty()))
    {
        error = "a password needs --username";
        return false;
    }
    return true;
}
