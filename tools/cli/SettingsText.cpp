/*
 * Converts between typed text and raw address bytes, moves whole files in and out of memory, and
 * formats bytes as a hexadecimal dump. The functions are independent and share no state. The
 * parsers write to the caller's buffer (4 bytes for IPv4, 6 for a hardware address) after the
 * whole text has been accepted, so a rejected text leaves it untouched.
 */
#include "tools/cli/SettingsText.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

bool ParseIPv4(const std::string& text, unsigned char* address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    memcpy(address, &parsed.s_addr, 4);
    return true;
}

std::string IPv4Text(const unsigned char* address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

bool ParseMAC(const std::string& text, unsigned char* mac)
{
    if (text.size() != 17)
        return false;
    // Positions 2, 5, 8, 11 and 14 must be colons, the rest hexadecimal digits. The cast matters
    // because isxdigit is undefined for negative char values.
    for (size_t i = 0; i < 17; ++i)
        if (i % 3 == 2 ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    // Pair i starts at character i * 3, so i = 2 reads characters 6 and 7.
    for (size_t i = 0; i < 6; ++i)
        mac[i] = static_cast<unsigned char>(std::strtoul(text.substr(i * 3, 2).c_str(), nullptr, 16));
    return true;
}

std::string MACText(const unsigned char* mac)
{
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

bool ReadDataFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    unsigned char chunk[65536];
    size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    {
        // Checked before the insert, so bytes never grows past the limit; a file of exactly that
        // size is accepted.
        if (bytes.size() + got > kLargestDataFile)
        {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge)
        error = path + " is larger than " + std::to_string(kLargestDataFile >> 20) + " MiB";
    else if (failed)
        error = "cannot read " + path;
    return !tooLarge && !failed;
}

bool WriteDataFile(const std::string& path, const unsigned char* data, size_t length, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
    {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data, 1, length, file) == length;
    // Buffered data may reach the disk only here, so a failing close counts as a failed write. It
    // runs after a short write too, which keeps the file from leaking.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        error = "cannot write " + path;
    return written && closed;
}

std::string HexDump(const unsigned char* data, size_t length)
{
    std::string out;
    char text[24];
    // 20 bytes give two lines, at offsets 00000000 and 00000010; the second pads its 12 absent
    // bytes with three blanks each, so the printable column stays aligned.
    for (size_t line = 0; line < length; line += 16)
    {
        std::snprintf(text, sizeof(text), "%08zx ", line);
        out += text;
        std::string printable;
        for (size_t i = line; i < line + 16; ++i)
        {
            if (i < length)
            {
                std::snprintf(text, sizeof(text), " %02x", data[i]);
                out += text;
                printable += std::isprint(data[i]) ? static_cast<char>(data[i]) : '.';
            }
            else
                out += "   ";
        }
        out += "  " + printable + "\n";
    }
    return out;
}
