// Who may use the viewer: requests must name the server by an address or as localhost
// (a page reached through some other host name is a DNS rebinding attempt), and requests
// that change anything must carry the token made for this run.
#ifndef VIEW_ACCESS_H
#define VIEW_ACCESS_H

#include <string>

// Thread safety: const after construction; any thread.
class CViewAccess
{
public:
    // The request header that carries the token.
    static constexpr const char* kTokenHeader = "X-Tavix-Token";

    // Makes a new random token; port is the one the server listens on.
    explicit CViewAccess(int port);
    // With a given token (tests).
    CViewAccess(int port, const std::string& token);

    // True for a Host header that names an IPv4 or bracketed IPv6 literal, or localhost,
    // with the server's port (the port may be left out when it is 80).
    bool IsAllowedHost(const std::string& host) const;
    // True when presented equals the token (compared in constant time).
    bool IsToken(const std::string& presented) const;
    // The token, for the address printed at start; never logged.
    const std::string& GetToken() const { return m_token; }

private:
    int m_port;
    std::string m_token; // 32 hexadecimal digits
};

#endif
