// The requests of a page that go to the site of its address: the browser
// holds each one back (the protocol's Fetch domain) until the gate lets it
// go on with the run's extra headers, and asks the gate when the server
// wants a sign-in, which it answers with the credentials of the address.
//
// Only the address's own site (its scheme, host and port, and the https://
// form of an http:// address) is given the headers and the credentials: a
// secret meant for one server is never sent to the others a page loads
// from. The browser repeating its question for the same request means the
// server refused the credentials; the gate then gives up on that request, and
// for the page's own document the run ends with "authentication refused".
//
// No I/O here: the gate turns the browser's events into the commands to send
// back, so its rules can be checked without a browser. Used under the
// page's lock.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A command of the page's session, sent without waiting for its reply.
struct XHSTRU_PAGE_COMMAND {
    std::string tcpMethod;
    nlohmann::json zParams;
};

class CXH_RequestGate {
public:
    // Sets the gate up for an address; `headers` are sent with each request
    // to its site. Returns the address to navigate to (without its
    // credentials, so the page never sees them in its own address). The
    // gate stays inactive for an address without a site (a file, about:),
    // or when there are neither credentials nor headers.
    std::string Setup(const std::string& url,
                      std::vector<std::pair<std::string, std::string>> headers);

    // True when the browser must hold requests back: Fetch.enable is sent
    // with FetchParams() before the navigation.
    bool IsActive() const { return m_bActive; }
    bool HasCredentials() const { return m_bCredentials; }
    nlohmann::json FetchParams() const;

    // Fetch.requestPaused: the request goes on, with the headers.
    void OnRequestPaused(const nlohmann::json& params, std::vector<XHSTRU_PAGE_COMMAND>* commands);
    // Fetch.authRequired. True when the server refused the credentials for
    // the page's own document (mainFrameId: the page's main frame).
    bool OnAuthRequired(const nlohmann::json& params, const std::string& mainFrameId,
                        std::vector<XHSTRU_PAGE_COMMAND>* commands);

private:
    bool m_bActive = false;
    bool m_bCredentials = false;
    std::string m_tcpUser;
    std::string m_tcpPassword;
    std::vector<std::string> m_zPatterns;
    std::vector<std::pair<std::string, std::string>> m_zHeaders;
    std::set<std::string> m_answered;  // requests whose challenge was answered once
};

// The user and password of an address's user-info, percent-decoded; false
// when the address has none.
bool XH_URLCredentials(std::string_view url, std::string* user, std::string* password);
