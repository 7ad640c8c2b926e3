// What a run adds to its page, made from the settings without a browser:
// cookies files, header entries, selector lists, the style that hides and
// removes, and the requests that get headers and credentials.
#include <gtest/gtest.h>

#include <cstring>

#include "app/text.h"
#include "engine/browser/cookie_file.h"
#include "engine/browser/request_gate.h"
#include "engine/page_setup.h"
#include "settings/setting_values.h"
#include "support/temp_dir.h"

namespace {

XHSTRU_PAGE_SETTINGS NoPageSettings() {
    XHSTRU_PAGE_SETTINGS page;
    std::memset(&page, 0, sizeof page);
    page.uiScale = 100;
    return page;
}

}  // namespace

TEST(PageSetup, CookieFilesAsCurlAndWgetWriteThem) {
    const std::string file =
        "# Netscape HTTP Cookie File\r\n"
        "\r\n"
        ".example.org\tTRUE\t/\tFALSE\t0\tsid\tv1=x\r\n"
        "#HttpOnly_shop.example.org\tFALSE\t/cart\tTRUE\t2000000000\ttoken\tv2\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tempty\t\n"
        "host.test\tfalse\t/\tfalse\t0\tnovalue\n";  // the tab before an empty value left out
    std::vector<XHSTRU_COOKIE> cookies;
    std::string error;
    ASSERT_TRUE(XH_ParseCookieFile(file, &cookies, &error)) << error;
    ASSERT_EQ(cookies.size(), 4u);
    EXPECT_EQ(cookies[0].tcpDomain, "example.org");
    EXPECT_TRUE(cookies[0].bSubdomains);
    EXPECT_EQ(cookies[0].tcpValue, "v1=x");
    EXPECT_EQ(cookies[1].tcpDomain, "shop.example.org");
    EXPECT_TRUE(cookies[1].bHttpOnly);
    EXPECT_TRUE(cookies[1].bSecure);
    EXPECT_EQ(cookies[1].tcpPath, "/cart");
    EXPECT_EQ(cookies[1].tmExpires, 2000000000);
    EXPECT_EQ(cookies[2].tcpValue, "");
    EXPECT_EQ(cookies[3].tcpName, "novalue");

    // The browser gets each cookie for its domain alone, or with its
    // subdomains; expired ones are not sent at all.
    cookies[2].tmExpires = 100;
    const nlohmann::json params = XH_CookieParams(cookies, 1000);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0]["domain"], ".example.org");
    EXPECT_FALSE(params[0].contains("url"));
    EXPECT_EQ(params[1]["url"], "https://shop.example.org/cart");
    EXPECT_FALSE(params[1].contains("domain"));
    EXPECT_EQ(params[1]["expires"], 2000000000.0);
    EXPECT_EQ(params[2]["name"], "novalue");

    // A line that is not a cookie is named by its number, never shown.
    struct Bad {
        const char* line;
        const char* why;
    } bad[] = {
        {"example.org TRUE / FALSE 0 sid SECRET", "seven fields"},
        {"\tTRUE\t/\tFALSE\t0\tsid\tSECRET", "no domain"},
        {"exa mple.org\tTRUE\t/\tFALSE\t0\tsid\tSECRET", "no domain"},
        {"example.org\tYES\t/\tFALSE\t0\tsid\tSECRET", "TRUE nor FALSE"},
        {"example.org\tTRUE\tcart\tFALSE\t0\tsid\tSECRET", "path"},
        {"example.org\tTRUE\t/\tFALSE\tsoon\tsid\tSECRET", "expiry"},
        {"example.org\tTRUE\t/\tFALSE\t0\ts;id\tSECRET", "cookie name"},
        {"example.org\tTRUE\t/\tFALSE\t0\tsid\tSECRET;x", "character"},
        {"example.org\tTRUE\t/\tFALSE\t0\tsid\tSECRET\xff\xfe", "not UTF-8"},
    };
    for (const Bad& b : bad) {
        error.clear();
        EXPECT_FALSE(XH_ParseCookieFile(std::string("# one\n") + b.line + "\n", &cookies, &error))
            << b.line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
        EXPECT_NE(error.find(b.why), std::string::npos) << error;
        EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
    }
}

TEST(PageSetup, HeaderEntriesAndWhereTheirValuesAre) {
    TempDir dir;
    dir.write("key.txt", "  from-file  \nsecond line\n");
    ScopedEnv env("PAGELOOM_TEST_HEADER", " from-env ");
    struct Case {
        std::string entry;
        bool literal;
        const char* value;  // nullptr: the entry or its value is refused
    } cases[] = {
        {"X-Key: SECRET value", true, "SECRET value"},
        {"  Accept-Language:de  ", true, "de"},
        {"X-Empty:", true, ""},
        {"X-Key value-env=PAGELOOM_TEST_HEADER", false, "from-env"},
        {"X-Key value-file=" + dir.file("key.txt"), false, "from-file"},
        {"X-Key value-env=PAGELOOM_TEST_UNSET", false, nullptr},
        {"X-Key value-file=" + dir.file("missing"), false, nullptr},
        {"X-Key SECRET", false, nullptr},
        {"X-Key value-env=", false, nullptr},
        {"Bad Name: SECRET", false, nullptr},
        {": SECRET", false, nullptr},
        {"X-Key: SECRET\r\nX-Injected: 1", true, nullptr},
    };
    for (const Case& c : cases) {
        XHSTRU_HEADER_ENTRY header;
        std::string value;
        std::string error;
        const bool ok = XH_ParseHeaderEntry(c.entry, &header, &error) &&
                        XH_ReadHeaderValue(header, &value, &error);
        EXPECT_EQ(ok, c.value != nullptr) << c.entry;
        if (ok) {
            EXPECT_EQ(value, c.value) << c.entry;
            EXPECT_EQ(header.IsLiteral(), c.literal) << c.entry;
        } else {
            EXPECT_FALSE(error.empty()) << c.entry;
            EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
        }
    }
}

TEST(PageSetup, SelectorListsSplitAtTheirOwnCommasOnly) {
    struct Case {
        const char* list;
        std::vector<std::string> selectors;
    } cases[] = {
        {"", {}},
        {" #banner ,.chat, ", {"#banner", ".chat"}},
        {"div:is(.a, .b), [title='x, y'], a[href*=\"q,r\"]",
         {"div:is(.a, .b)", "[title='x, y']", "a[href*=\"q,r\"]"}},
        {".a\\,b, .c", {".a\\,b", ".c"}},
        {"[title='open, .x", {"[title='open, .x"}},  // an open quote keeps the rest
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_SplitSelectorList(c.list), c.selectors) << c.list;
    }
    EXPECT_EQ(XH_SelectorFileLines("/* consent banners */\n#cmp\r\n\n  .fc-consent-root  \n"),
              (std::vector<std::string>{"#cmp", ".fc-consent-root"}));
    for (const char* selector : {"a { color: red } b", "a}", "", "a /* x */"}) {
        EXPECT_FALSE(XH_IsPlainSelector(selector)) << selector;
    }
}

TEST(PageSetup, ControlsAreMadeFromTheSettingsAndTheirFiles) {
    TempDir dir;
    dir.write("cookies.txt", "example.org\tFALSE\t/\tFALSE\t0\tsid\tabc\n");
    dir.write("user.css", "body { margin: 0 }");
    dir.write("user.js", "window.x = 1;");
    dir.write("hide.txt", "#cmp\n.fc-consent-root\n");
    XHSTRU_PAGE_SETTINGS page = NoPageSettings();
    XH_StrCopy(page.tcaUserAgent, XH_MAX_PATH, u" Pageloom-Test/1.0 ");
    XH_StrCopy(page.tcaHeader[3], XH_MAX_PATH, u"X-One: 1");
    XH_StrCopy(page.tcaCookieFile, XH_MAX_PATH, dir.u16("cookies.txt"));
    XH_StrCopy(page.tcaStyleFile, XH_MAX_PATH, dir.u16("user.css"));
    XH_StrCopy(page.tcaScriptFile, XH_MAX_PATH, dir.u16("user.js"));
    XH_StrCopy(page.tcaHide, XH_MAX_SELECTOR_TEXT, u"#ad, .chat");
    XH_StrCopy(page.tcaHideFile, XH_MAX_PATH, dir.u16("hide.txt"));
    XH_StrCopy(page.tcaRemove, XH_MAX_SELECTOR_TEXT, u"footer");
    page.uiScale = 150;
    page.uiColorScheme = XH_COLOR_SCHEME_DARK;

    XHSTRU_PAGE_CONTROLS controls;
    std::string error;
    ASSERT_TRUE(XH_LoadPageControls(page, &controls, &error)) << error;
    EXPECT_EQ(controls.tcpUserAgent, "Pageloom-Test/1.0");
    ASSERT_EQ(controls.zHeaders.size(), 1u);
    EXPECT_EQ(controls.zHeaders[0].first, "X-One");
    ASSERT_EQ(controls.zCookies.size(), 1u);
    EXPECT_EQ(controls.tcpScript, "window.x = 1;");
    // The user's sheet first, then one rule per selector, so the lists win
    // and a selector the browser does not know costs only its own rule.
    EXPECT_EQ(controls.tcpStyle,
              "body { margin: 0 }\n"
              "#ad { visibility: hidden !important; }\n"
              ".chat { visibility: hidden !important; }\n"
              "#cmp { visibility: hidden !important; }\n"
              ".fc-consent-root { visibility: hidden !important; }\n"
              "footer { display: none !important; }\n");
    EXPECT_EQ(controls.dScale, 1.5);
    EXPECT_EQ(XH_EmulatedMediaParams(controls.uiColorScheme, controls.uiMedia),
              nlohmann::json::parse(
                  R"({"media":"","features":[{"name":"prefers-color-scheme","value":"dark"}]})"));
    EXPECT_TRUE(XH_EmulatedMediaParams(XH_COLOR_SCHEME_PAGE, XH_MEDIA_SCREEN).is_null());
    EXPECT_EQ(XH_PageScale(125), 1) << "a scale the settings do not offer";

    // Whatever cannot be used names the setting or file at fault.
    struct Broken {
        void (*breakIt)(XHSTRU_PAGE_SETTINGS&, const TempDir&);
        const char* said;
    } broken[] = {
        {[](auto& p, auto& d) { XH_StrCopy(p.tcaCookieFile, XH_MAX_PATH, d.u16("none.txt")); },
         "cookies file"},
        {[](auto& p, auto& d) {
             d.write("bad.txt", "not a cookie\n");
             XH_StrCopy(p.tcaCookieFile, XH_MAX_PATH, d.u16("bad.txt"));
         },
         "line 1"},
        {[](auto& p, auto& d) { XH_StrCopy(p.tcaStyleFile, XH_MAX_PATH, d.u16("none.css")); },
         "style sheet"},
        {[](auto& p, auto& d) { XH_StrCopy(p.tcaRemoveFile, XH_MAX_PATH, d.u16("none.txt")); },
         "remove list"},
        {[](auto& p, auto&) { XH_StrCopy(p.tcaHide, XH_MAX_SELECTOR_TEXT, u"a { b }"); },
         "not a CSS selector"},
        {[](auto& p, auto&) { XH_StrCopy(p.tcaHeader[0], XH_MAX_PATH, u"X-Key SECRET"); },
         "header 'X-Key'"},
    };
    for (const Broken& b : broken) {
        XHSTRU_PAGE_SETTINGS bad = page;
        b.breakIt(bad, dir);
        error.clear();
        EXPECT_FALSE(XH_LoadPageControls(bad, &controls, &error)) << b.said;
        EXPECT_NE(error.find(b.said), std::string::npos) << error;
        EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
    }
}

TEST(PageSetup, RunsShareASnapshotUntilTheSettingsChange) {
    XHSTRU_PAGE_SETTINGS page = NoPageSettings();
    auto first = XH_PageSettingsSnapshot(page);
    EXPECT_EQ(XH_PageSettingsSnapshot(page), first);
    page.uiScale = 200;
    auto second = XH_PageSettingsSnapshot(page);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->uiScale, 100u) << "a run under way keeps its settings";
    EXPECT_EQ(second->uiScale, 200u);
}

TEST(PageSetup, RequestGateSignsInAndSendsHeadersToTheAddressSiteOnly) {
    CXH_RequestGate gate;
    // The page's own address holds no credentials.
    EXPECT_EQ(gate.Setup("http://us%40er:p%3Ass@Example.org:80/a?b", {{"X-Key", "k"}}),
              "http://Example.org:80/a?b");
    ASSERT_TRUE(gate.IsActive());
    EXPECT_TRUE(gate.HasCredentials());
    // The address's site, and its https form; nothing else is held back.
    EXPECT_EQ(gate.FetchParams(), nlohmann::json::parse(R"({"handleAuthRequests":true,"patterns":[
        {"urlPattern":"http://example.org/*","requestStage":"Request"},
        {"urlPattern":"https://example.org/*","requestStage":"Request"}]})"));

    std::vector<XHSTRU_PAGE_COMMAND> commands;
    gate.OnRequestPaused({{"requestId", "R1"},
                          {"request", {{"headers", {{"x-key", "page's own"}, {"Accept", "*/*"}}}}}},
                         &commands);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].tcpMethod, "Fetch.continueRequest");
    EXPECT_EQ(commands[0].zParams["headers"], nlohmann::json::parse(R"([
        {"name":"Accept","value":"*/*"},{"name":"X-Key","value":"k"}])"));

    // The first question for a request is answered with the credentials,
    // decoded; the second means they were refused, which ends the run only
    // for the page's own document.
    auto challenge = [](const char* id, const char* frame, const char* type, const char* source) {
        return nlohmann::json{{"requestId", id},
                              {"frameId", frame},
                              {"resourceType", type},
                              {"authChallenge", {{"source", source}, {"scheme", "basic"}}}};
    };
    commands.clear();
    EXPECT_FALSE(
        gate.OnAuthRequired(challenge("R1", "TOP", "Document", "Server"), "TOP", &commands));
    EXPECT_EQ(commands.back().zParams["authChallengeResponse"],
              nlohmann::json::parse(
                  R"({"response":"ProvideCredentials","username":"us@er","password":"p:ss"})"));
    EXPECT_FALSE(gate.OnAuthRequired(challenge("R2", "TOP", "Image", "Server"), "TOP", &commands));
    EXPECT_FALSE(gate.OnAuthRequired(challenge("R2", "TOP", "Image", "Server"), "TOP", &commands));
    EXPECT_EQ(commands.back().zParams["authChallengeResponse"]["response"], "CancelAuth");
    EXPECT_TRUE(
        gate.OnAuthRequired(challenge("R1", "TOP", "Document", "Server"), "TOP", &commands));
    EXPECT_EQ(commands.back().zParams["authChallengeResponse"]["response"], "CancelAuth");
    // A proxy's question is not the site's to answer.
    EXPECT_FALSE(
        gate.OnAuthRequired(challenge("R3", "TOP", "Document", "Proxy"), "TOP", &commands));
    EXPECT_EQ(commands.back().zParams["authChallengeResponse"]["response"], "Default");

    // Nothing to add, or no site: requests go their way untouched.
    EXPECT_EQ(gate.Setup("http://example.org/", {}), "http://example.org/");
    EXPECT_FALSE(gate.IsActive());
    EXPECT_EQ(gate.Setup("file:///tmp/a.html", {{"X-Key", "k"}}), "file:///tmp/a.html");
    EXPECT_FALSE(gate.IsActive());
    gate.Setup("https://[::1]:8443/", {{"X-Key", "k"}});
    EXPECT_FALSE(gate.HasCredentials());
    EXPECT_EQ(gate.FetchParams()["patterns"].size(), 1u);
    EXPECT_EQ(gate.FetchParams()["patterns"][0]["urlPattern"], "https://[::1]:8443/*");
}
