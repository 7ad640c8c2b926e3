#include "engine/browser/remote_endpoint.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/text.h"
#include "engine/browser/url_text.h"

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Query parameters whose values are secrets in the farms' own conventions
// (browserless takes "?token=", signed addresses carry "sig", ...).
bool IsSecretParameter(std::string_view name) {
    std::string lower = Lower(name);
    for (const char* word : {"token", "key", "secret", "pass", "auth", "sig"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Calls fn(nameBegin, nameEnd, valueBegin, valueEnd) for each parameter of
// the query of `url` (positions into url; value empty when there is no "=").
template <typename Fn>
void ForEachQueryParameter(std::string_view url, Fn&& fn) {
    size_t query = url.find('?');
    if (query == std::string_view::npos) {
        return;
    }
    size_t end = url.find('#', query);
    if (end == std::string_view::npos) {
        end = url.size();
    }
    size_t pos = query + 1;
    while (pos < end) {
        size_t next = url.find('&', pos);
        if (next == std::string_view::npos || next > end) {
            next = end;
        }
        size_t eq = url.find('=', pos);
        if (eq == std::string_view::npos || eq > next) {
            fn(pos, next, next, next);
        } else {
            fn(pos, eq, eq + 1, next);
        }
        pos = next + 1;
    }
}

bool HasSecretParameter(std::string_view url) {
    bool found = false;
    ForEachQueryParameter(url, [&](size_t nb, size_t ne, size_t vb, size_t ve) {
        found = found || (IsSecretParameter(url.substr(nb, ne - nb)) && ve > vb);
    });
    return found;
}

// A count of 1 to max.
bool ParseCount(std::string_view text, uint32_t max, uint32_t* value) {
    uint32_t v = 0;
    if (!XH_ParseDecimal(text, max, &v) || v < 1) {
        return false;
    }
    *value = v;
    return true;
}

std::string TrimSpace(std::string text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return std::string();
    }
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

}  // namespace

bool XH_ParseEndpointAddress(std::string_view url, XHSTRU_ENDPOINT_ADDRESS* address) {
    std::string lower = Lower(url.substr(0, std::min<size_t>(url.size(), 8)));
    std::string_view rest;
    std::string defaultPort;
    XHSTRU_ENDPOINT_ADDRESS parsed;
    if (lower.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
        defaultPort = "80";
    } else if (lower.rfind("wss://", 0) == 0) {
        rest = url.substr(6);
        defaultPort = "443";
        parsed.bSecure = true;
    } else if (lower.rfind("http://", 0) == 0) {
        rest = url.substr(7);
        defaultPort = "80";
        parsed.bDiscover = true;
    } else if (lower.rfind("https://", 0) == 0) {
        rest = url.substr(8);
        defaultPort = "443";
        parsed.bSecure = true;
        parsed.bDiscover = true;
    } else {
        return false;
    }
    size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (authority.find('@') != std::string_view::npos) {
        return false;  // credentials in the address
    }
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        parsed.tcpHost = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                return false;
            }
            port = after.substr(1);
        }
    } else {
        size_t colon = authority.rfind(':');
        parsed.tcpHost = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (parsed.tcpHost.empty()) {
        return false;
    }
    uint32_t number = 0;
    if (!port.empty() && !ParseCount(port, 65535, &number)) {
        return false;
    }
    parsed.tcpPort = port.empty() ? defaultPort : std::string(port);
    if (authorityEnd == std::string_view::npos) {
        parsed.tcpTarget = "/";
    } else {
        std::string_view target = rest.substr(authorityEnd);
        target = target.substr(0, target.find('#'));
        parsed.tcpTarget =
            target.empty() || target[0] != '/' ? "/" + std::string(target) : std::string(target);
    }
    *address = std::move(parsed);
    return true;
}

std::string XH_MaskEndpointURL(std::string_view url) {
    std::string masked = XH_MaskURLPassword(url);
    std::string out;
    size_t copied = 0;
    ForEachQueryParameter(masked, [&](size_t nb, size_t ne, size_t vb, size_t ve) {
        if (ve > vb && IsSecretParameter(std::string_view(masked).substr(nb, ne - nb))) {
            out.append(masked, copied, vb - copied);
            out += "***";
            copied = ve;
        }
    });
    out.append(masked, copied, std::string::npos);
    return out;
}

bool XH_ParseRemoteEndpoint(std::string_view entry, XHSTRU_REMOTE_ENDPOINT* endpoint,
                            std::string* error) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < entry.size()) {
        size_t start = entry.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        size_t end = entry.find_first_of(" \t", start);
        if (end == std::string_view::npos) {
            end = entry.size();
        }
        words.push_back(entry.substr(start, end - start));
        pos = end;
    }
    if (words.empty()) {
        *error = "empty browser endpoint";
        return false;
    }
    XHSTRU_REMOTE_ENDPOINT parsed;
    parsed.tcpURL = std::string(words[0]);
    const std::string shown = "browser endpoint '" + XH_MaskEndpointURL(parsed.tcpURL) + "'";
    if (parsed.tcpURL.find('@') != std::string::npos || HasSecretParameter(parsed.tcpURL)) {
        *error = shown +
                 " carries credentials or a token in its address; give the token with "
                 "token-env=NAME or token-file=PATH instead";
        return false;
    }
    XHSTRU_ENDPOINT_ADDRESS address;
    if (!XH_ParseEndpointAddress(parsed.tcpURL, &address)) {
        *error = shown + " is not a ws://, wss://, http:// or https:// address with a host";
        return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        std::string_view word = words[i];
        size_t eq = word.find('=');
        std::string_view name = word.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? "" : word.substr(eq + 1);
        bool ok = !value.empty();
        if (name == "token-env") {
            parsed.tcpTokenEnv = std::string(value);
        } else if (name == "token-file") {
            parsed.tcpTokenFile = std::string(value);
        } else if (name == "connections") {
            ok = ParseCount(value, XH_ENDPOINT_MAX_CONNECTIONS, &parsed.uiConnections);
        } else if (name == "runs") {
            ok = ParseCount(value, XH_ENDPOINT_MAX_RUNS, &parsed.uiRunsPerConnection);
        } else {
            // The word is not shown: a token pasted here by mistake must not
            // end up in a message.
            *error = shown +
                     ": unknown setting (token-env=NAME, token-file=PATH, connections=N, "
                     "runs=N)";
            return false;
        }
        if (!ok) {
            *error = shown + ": invalid value for " + std::string(name);
            return false;
        }
    }
    if (!parsed.tcpTokenEnv.empty() && !parsed.tcpTokenFile.empty()) {
        *error = shown + ": token-env and token-file exclude each other";
        return false;
    }
    *endpoint = std::move(parsed);
    return true;
}

bool XH_ReadEndpointToken(const XHSTRU_REMOTE_ENDPOINT& endpoint, std::string* token,
                          std::string* error) {
    token->clear();
    const std::string shown = "browser endpoint '" + XH_MaskEndpointURL(endpoint.tcpURL) + "'";
    if (!endpoint.tcpTokenEnv.empty()) {
        const char* value = std::getenv(endpoint.tcpTokenEnv.c_str());
        *token = TrimSpace(value ? value : "");
        if (token->empty()) {
            *error =
                shown + ": the environment variable " + endpoint.tcpTokenEnv + " holds no token";
            return false;
        }
    } else if (!endpoint.tcpTokenFile.empty()) {
        std::ifstream in(endpoint.tcpTokenFile);
        std::string line;
        if (in) {
            std::getline(in, line);
        }
        *token = TrimSpace(line);
        if (token->empty()) {
            *error = shown + ": no token in the file " + endpoint.tcpTokenFile;
            return false;
        }
    }
    // A token is sent in a header line; a line break in it would end the
    // header early and let the rest pass as headers of its own.
    if (token->find_first_of("\r\n") != std::string::npos) {
        token->clear();
        *error = shown + ": the token holds a line break";
        return false;
    }
    return true;
}
