#include "tools/view/ViewAccess.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{
constexpr size_t kTokenBytes = 16;

std::string NewToken()
{
    unsigned char bytes[kTokenBytes];
    size_t filled = 0;
    while (filled < kTokenBytes)
    {
        const ssize_t got = getrandom(bytes + filled, kTokenBytes - filled, 0);
        if (got <= 0)
            throw std::runtime_error("no random bytes for the access token");
        filled += static_cast<size_t>(got);
    }
    std::string token;
    char digits[3];
    for (unsigned char byte : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        token += digits;
    }
    return token;
}

bool IsAddressLiteral(const std::string& name)
{
    unsigned char address[16];
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        return inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), address) == 1;
    return inet_pton(AF_INET, name.c_str(), address) == 1;
}
} // namespace

CViewAccess::CViewAccess(int port) : m_port(port), m_token(NewToken()) {}

CViewAccess::CViewAccess(int port, const std::string& token) : m_port(port), m_token(token) {}

bool CViewAccess::IsAllowedHost(const std::string& host) const
{
    // The port is what follows the last colon after any bracketed IPv6 literal.
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    std::string name = host;
    int port = 80;
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
    {
        const std::string digits = host.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        port = std::atoi(digits.c_str());
        name = host.substr(0, colon);
    }
    if (port != m_port)
        return false;
    return name == "localhost" || IsAddressLiteral(name);
}

bool CViewAccess::IsToken(const std::string& presented) const
{
    if (presented.size() != m_token.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < m_token.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i] ^ m_token[i]);
    return difference == 0;
}
