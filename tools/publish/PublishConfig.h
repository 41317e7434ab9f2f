// The settings of tavix publish: what the command line gives, completed by a config
// file. The file is one JSON object; the command line wins where both give a value.
#ifndef PUBLISH_PUBLISH_CONFIG_H
#define PUBLISH_PUBLISH_CONFIG_H

#include <string>
#include <vector>

#include "tools/publish/MqttClient.h"

struct SPublishConfig
{
    bool mqtt = false;                   // an MQTT broker was named
    SMqttSettings broker;
    std::string passwordFile;            // the password is read from it (first line)
    std::string topicPrefix = "tavix";
    std::vector<std::string> allowSet;   // parameters that may be changed over MQTT
    unsigned long long summaryEvery = 1; // one summary per this many laser frames
};

// "host", "host:port" or "[v6]:port" into host and port (0 when not given); false with
// error set for an empty host or a port outside 1-65535.
bool ParseBrokerAddress(const std::string& text, std::string& host, int& port, std::string& error);

// Fills what config does not have yet from the JSON object in the file at path:
// "mqtt", "topic_prefix", "client_id", "username", "password", "password_file", "cafile",
// "certfile", "keyfile", "allow_set" (a list of names), "summary_every". given tells which
// options the command line set (by those names); they are kept. False with error set for
// a file that cannot be read, is no such object, or has another member.
bool LoadPublishConfigFile(const std::string& path, const std::vector<std::string>& given, SPublishConfig& config,
                           std::string& error);

// Reads a password: the file's first line, without its line end. False with error set
// when it cannot be read, is empty or longer than 1024 bytes; the error never quotes it.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

// Checks what the options and the file gave together: a topic prefix that is a valid
// topic without wildcards, writable parameter names in allowSet, a key file with a
// certificate file, TLS files only with a CA file, a password only with a user name.
// False with error set otherwise.
bool CheckPublishConfig(const SPublishConfig& config, std::string& error);

#endif
