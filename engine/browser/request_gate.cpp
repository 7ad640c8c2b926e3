#include "engine/browser/request_gate.h"

#include <cctype>

#include "app/text.h"
#include "engine/browser/devtools_message.h"
#include "engine/browser/url_text.h"

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The parts of an http:// or https:// address: scheme and authority (from
// "//" to the path), empty when the address is of another kind.
bool SplitSite(std::string_view url, std::string* scheme, std::string_view* authority) {
    size_t colon = url.find("://");
    if (colon == std::string_view::npos) {
        return false;
    }
    *scheme = Lower(url.substr(0, colon));
    if (*scheme != "http" && *scheme != "https") {
        return false;
    }
    std::string_view rest = url.substr(colon + 3);
    *authority = rest.substr(0, rest.find_first_of("/?#"));
    return true;
}

// A pattern matches the text literally, but for its wildcards; those of the
// site are escaped.
std::string EscapePattern(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

bool XH_URLCredentials(std::string_view url, std::string* user, std::string* password) {
    std::string scheme;
    std::string_view authority;
    if (!SplitSite(url, &scheme, &authority)) {
        return false;
    }
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view info = authority.substr(0, at);
    size_t colon = info.find(':');
    *user = PercentDecode(info.substr(0, colon));
    *password =
        colon == std::string_view::npos ? std::string() : PercentDecode(info.substr(colon + 1));
    return true;
}

std::string CXH_RequestGate::Setup(const std::string& url,
                                   std::vector<std::pair<std::string, std::string>> headers) {
    m_bActive = false;
    m_bCredentials = XH_URLCredentials(url, &m_tcpUser, &m_tcpPassword);
    const std::string address = m_bCredentials ? XH_StripURLUserInfo(XH_Utf8ToUtf16(url)) : url;
    m_zHeaders = std::move(headers);
    m_zPatterns.clear();
    m_answered.clear();

    std::string scheme;
    std::string_view authority;
    if (!SplitSite(address, &scheme, &authority) || authority.empty() ||
        (!m_bCredentials && m_zHeaders.empty())) {
        return address;
    }
    // The browser's own form of the site: the host in lower case, the
    // scheme's default port left out.
    std::string site = Lower(authority);
    const std::string defaultPort = scheme == "https" ? ":443" : ":80";
    if (site.size() > defaultPort.size() &&
        site.compare(site.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0) {
        site.resize(site.size() - defaultPort.size());
    }
    m_zPatterns.push_back(EscapePattern(scheme + "://" + site + "/") + "*");
    if (scheme == "http") {
        // A site that moves its visitors to https:// keeps them signed in;
        // nothing goes the other way, where it would cross the network in
        // the clear.
        std::string host = site;
        if (!host.empty() && host.front() != '[') {
            host = host.substr(0, host.find(':'));
        } else {
            host = host.substr(0, host.find(']') + 1);
        }
        m_zPatterns.push_back(EscapePattern("https://" + host + "/") + "*");
    }
    m_bActive = true;
    return address;
}

nlohmann::json CXH_RequestGate::FetchParams() const {
    nlohmann::json patterns = nlohmann::json::array();
    for (const std::string& pattern : m_zPatterns) {
        patterns.push_back({{"urlPattern", pattern}, {"requestStage", "Request"}});
    }
    return {{"patterns", patterns}, {"handleAuthRequests", m_bCredentials}};
}

void CXH_RequestGate::OnRequestPaused(const nlohmann::json& params,
                                      std::vector<XHSTRU_PAGE_COMMAND>* commands) {
    const std::string requestId = XH_JsonText(params, "requestId");
    if (requestId.empty()) {
        return;
    }
    nlohmann::json go = {{"requestId", requestId}};
    if (!m_zHeaders.empty()) {
        // The request's own headers, then ours in place of any of the same
        // name.
        nlohmann::json list = nlohmann::json::array();
        auto request = params.find("request");
        if (request != params.end() && request->is_object()) {
            auto headers = request->find("headers");
            if (headers != request->end() && headers->is_object()) {
                for (const auto& [name, value] : headers->items()) {
                    bool replaced = false;
                    for (const auto& extra : m_zHeaders) {
                        replaced = replaced || Lower(extra.first) == Lower(name);
                    }
                    if (!replaced && value.is_string()) {
                        list.push_back({{"name", name}, {"value", value}});
                    }
                }
            }
        }
        for (const auto& [name, value] : m_zHeaders) {
            list.push_back({{"name", name}, {"value", value}});
        }
        go["headers"] = std::move(list);
    }
    commands->push_back({"Fetch.continueRequest", std::move(go)});
}

bool CXH_RequestGate::OnAuthRequired(const nlohmann::json& params, const std::string& mainFrameId,
                                     std::vector<XHSTRU_PAGE_COMMAND>* commands) {
    const std::string requestId = XH_JsonText(params, "requestId");
    if (requestId.empty()) {
        return false;
    }
    auto challenge = params.find("authChallenge");
    const bool server = challenge != params.end() && XH_JsonText(*challenge, "source") == "Server";
    if (!m_bCredentials || !server) {
        // Not ours to answer (a proxy's question): the browser does what it
        // does without an answer, which is to give up.
        commands->push_back(
            {"Fetch.continueWithAuth",
             {{"requestId", requestId}, {"authChallengeResponse", {{"response", "Default"}}}}});
        return false;
    }
    if (m_answered.insert(requestId).second) {
        commands->push_back({"Fetch.continueWithAuth",
                             {{"requestId", requestId},
                              {"authChallengeResponse",
                               {{"response", "ProvideCredentials"},
                                {"username", m_tcpUser},
                                {"password", m_tcpPassword}}}}});
        return false;
    }
    // Asked again for the same request: the server refused the credentials.
    commands->push_back(
        {"Fetch.continueWithAuth",
         {{"requestId", requestId}, {"authChallengeResponse", {{"response", "CancelAuth"}}}}});
    return XH_JsonText(params, "frameId") == mainFrameId &&
           XH_JsonText(params, "resourceType") == "Document";
}
