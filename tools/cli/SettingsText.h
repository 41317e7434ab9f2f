// Texts and files of the settings commands: addresses typed and shown, hardware addresses,
// byte files and hexadecimal dumps.
#ifndef CLI_SETTINGS_TEXT_H
#define CLI_SETTINGS_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

// The largest file a settings command reads or writes.
constexpr size_t kLargestDataFile = 64u << 20;

// Strict dotted IPv4 ("192.168.1.10"); false for anything else.
bool ParseIPv4(const std::string& text, unsigned char* address);
std::string IPv4Text(const unsigned char* address);
// "xx:xx:xx:xx:xx:xx" with hexadecimal numbers; false for anything else.
bool ParseMAC(const std::string& text, unsigned char* mac);
std::string MACText(const unsigned char* mac);

// The whole file (at most kLargestDataFile bytes); false with error set otherwise.
bool ReadDataFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);
bool WriteDataFile(const std::string& path, const unsigned char* data, size_t length, std::string& error);

// 16 bytes a line: offset, hexadecimal bytes, printable characters.
std::string HexDump(const unsigned char* data, size_t length);

#endif
