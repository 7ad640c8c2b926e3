// Browsers on other machines: the entries that name them, their addresses,
// and the token that opens them.
//
// An entry is one line of text, the same in the configuration file and on
// the batch program's command line:
//
//   URL [token-env=NAME] [token-file=PATH] [connections=N] [runs=N]
//
// URL is a ws:// or wss:// address used as it is (a browser farm, a grid
// node's DevTools address, a browser's own address), or an http:// or
// https:// address of a browser's debugging port, whose WebSocket address is
// asked for at /json/version. The token is read from the environment
// variable or the file the entry names and is sent as "Authorization:
// Bearer"; it is never part of the entry itself, so it never stands on a
// command line (where every user of the machine can read it) or in the
// configuration file. An address that carries credentials or a token is
// refused for the same reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Browser connections an endpoint takes unless its entry says otherwise.
inline constexpr uint32_t XH_ENDPOINT_CONNECTIONS = 1;
// Upper bounds of connections=N and runs=N.
inline constexpr uint32_t XH_ENDPOINT_MAX_CONNECTIONS = 64;
inline constexpr uint32_t XH_ENDPOINT_MAX_RUNS = 64;

struct XHSTRU_REMOTE_ENDPOINT {
    std::string tcpURL;
    std::string tcpTokenEnv;   // the token is the value of this variable
    std::string tcpTokenFile;  // or the first line of this file
    uint32_t uiConnections = XH_ENDPOINT_CONNECTIONS;
    uint32_t uiRunsPerConnection = 0;  // 0: as many as a local browser takes
};

// Where to connect, taken apart.
struct XHSTRU_ENDPOINT_ADDRESS {
    bool bSecure = false;    // wss:// or https://: TLS with the host name checked
    bool bDiscover = false;  // http:// or https://: ask /json/version first
    std::string tcpHost;     // a name or an address (IPv6 without brackets)
    std::string tcpPort;
    std::string tcpTarget;  // path and query, at least "/"
};

// Parses an entry. False with a message naming the entry (masked) when it
// is not valid.
bool XH_ParseRemoteEndpoint(std::string_view entry, XHSTRU_REMOTE_ENDPOINT* endpoint,
                            std::string* error);

// Takes a ws://, wss://, http:// or https:// address apart. False for other
// schemes, a missing host, a bad port, or credentials in the address.
bool XH_ParseEndpointAddress(std::string_view url, XHSTRU_ENDPOINT_ADDRESS* address);

// The address as it may be shown: the user-info part ("user:password@") and
// the values of query parameters that carry secrets (token, key, password,
// ...) become "***".
std::string XH_MaskEndpointURL(std::string_view url);

// The entry's token: empty without error when the entry names none. False
// with a message when the variable is unset or empty, or the file cannot
// be read or holds no token. The message never holds the token.
bool XH_ReadEndpointToken(const XHSTRU_REMOTE_ENDPOINT& endpoint, std::string* token,
                          std::string* error);
