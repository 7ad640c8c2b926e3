// What a run adds to its page, in whole runs with the real browser against
// the test server: sign-in, headers, cookies, user agent, the user's style
// and script, hidden and removed elements, scale, colour scheme and media.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <mutex>

#include "app/text.h"
#include "app/trace.h"
#include "engine/browser_test_util.h"
#include "engine/convert_fixture.h"
#include "settings/setting_values.h"

namespace {

std::string Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The fields of a Digest answer ("Digest name="value", name=value, ...").
std::map<std::string, std::string> DigestFields(std::string text) {
    std::map<std::string, std::string> fields;
    text = text.substr(text.find(' ') + 1);
    size_t at = 0;
    while (at < text.size()) {
        size_t eq = text.find('=', at);
        if (eq == std::string::npos) {
            break;
        }
        std::string name = text.substr(at, eq - at);
        name.erase(0, name.find_first_not_of(" ,"));
        size_t end;
        std::string value;
        if (text[eq + 1] == '"') {
            end = text.find('"', eq + 2);
            value = text.substr(eq + 2, end - eq - 2);
            ++end;
        } else {
            end = text.find(',', eq);
            value = text.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
        }
        fields[name] = value;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return fields;
}

// A server's sign-in for user "user" with password "pw": Basic or Digest
// (RFC 7616 with MD5 and qop=auth).
bool SignedIn(const TestHttpServer::Request& request, bool digest) {
    auto header = request.headers.find("authorization");
    if (header == request.headers.end()) {
        return false;
    }
    if (!digest) {
        return header->second == "Basic " + Base64("user:pw");
    }
    auto f = DigestFields(header->second);
    const std::string ha1 = Hex("user:area:pw");
    const std::string ha2 = Hex(request.method + ":" + f["uri"]);
    return f["username"] == "user" && f["response"] == Hex(ha1 + ":" + f["nonce"] + ":" + f["nc"] +
                                                           ":" + f["cnonce"] + ":auth:" + ha2);
}

TestHttpServer::Response Challenge(bool digest) {
    TestHttpServer::Response refused =
        TestHttpServer::Status(401, Page("refused", "body{background:#f00}"));
    refused.headers.emplace_back(
        "WWW-Authenticate",
        digest ? "Digest realm=\"area\", qop=\"auth\", nonce=\"n0nce\"" : "Basic realm=\"area\"");
    return refused;
}

// The headers of each request a path received.
class RequestLog {
public:
    TestHttpServer::Handler Record(const std::string& path, TestHttpServer::Response response) {
        return [this, path, response](const TestHttpServer::Request& request) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen[path] = request.headers;
            return response;
        };
    }
    std::string Header(const std::string& path, const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& headers = m_seen[path];
        auto it = headers.find(name);
        return it == headers.end() ? "(none)" : it->second;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::map<std::string, std::string>> m_seen;
};

// Whole runs with what the settings add to the page.
class CaptureControls : public ConvertTest {};

}  // namespace

// Credentials in the address answer Basic and Digest, for the page and for
// what it loads from its site; a refusal ends the run instead of giving a
// picture of the error page.
TEST_F(CaptureControls, SignInWithTheAddressCredentials) {
    for (bool digest : {false, true}) {
        const std::string area = digest ? "/digest" : "/basic";
        m_server.Handle(area + "/page.html", [=](const TestHttpServer::Request& request) {
            return SignedIn(request, digest)
                       ? TestHttpServer::Html(
                             "<!DOCTYPE html><link rel=stylesheet href='" + area +
                             "/more/style.css'><body style='background:#fff'>signed in</body>")
                       : Challenge(digest);
        });
        // Another path of the same site asks again on its own.
        m_server.Handle(area + "/more/style.css", [=](const TestHttpServer::Request& request) {
            TestHttpServer::Response css =
                TestHttpServer::Html("body { background: #00ff00 !important }");
            css.contentType = "text/css";
            return SignedIn(request, digest) ? css : Challenge(digest);
        });
    }
    m_server.Handle("/plain401.html", TestHttpServer::Status(401, Page("no entry")));
    const std::string host = "127.0.0.1:" + std::to_string(m_server.Port());
    struct Case {
        std::string url;
        uint32_t status;
    } cases[] = {
        {"http://user:pw@" + host + "/basic/page.html", XHSTATUS_COMPLETED},
        {"http://user:pw@" + host + "/digest/page.html", XHSTATUS_COMPLETED},
        {"http://user:wrong@" + host + "/basic/page.html", XHSTATUS_FAILED},
        {"http://user:wrong@" + host + "/digest/page.html", XHSTATUS_FAILED},
        // A 401 without a question, given credentials: refused all the same.
        {"http://user:pw@" + host + "/plain401.html", XHSTATUS_FAILED},
        // Without credentials an error page is a page like any other.
        {"http://" + host + "/basic/page.html", XHSTATUS_COMPLETED},
    };
    std::vector<Task> tasks;
    for (const Case& c : cases) {
        tasks.push_back(MakeTask(c.url));
        Start(tasks.back().get());
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        Wait(tasks[i].get());
        EXPECT_EQ(tasks[i]->uiStatus, cases[i].status) << cases[i].url;
        if (cases[i].status == XHSTATUS_FAILED) {
            EXPECT_EQ(tasks[i]->tcpError, u"authentication refused") << cases[i].url;
        }
    }
    EXPECT_EQ(PixelAt(tasks[0]->hBitmap, 10, 10), 0x00ff00u) << "the style sheet was signed in";
    EXPECT_EQ(PixelAt(tasks[1]->hBitmap, 10, 10), 0x00ff00u);
    EXPECT_EQ(PixelAt(tasks[5]->hBitmap, 10, 10), 0xff0000u) << "the refusal, captured";
}

// Headers and cookies go to the site they belong to and nowhere else; the
// user agent goes everywhere.
TEST_F(CaptureControls, HeadersCookiesAndUserAgentReachTheirSiteOnly) {
    RequestLog log;
    const std::string port = std::to_string(m_server.Port());
    m_server.Handle("/page.html",
                    log.Record("/page.html",
                               TestHttpServer::Html(Page("<img src='http://localhost:" + port +
                                                         "/elsewhere.png' width=10 height=10>"))));
    m_server.Handle("/elsewhere.png", log.Record("/elsewhere.png", TestHttpServer::Html("")));
    m_dir.write("cookies.txt",
                "# Netscape HTTP Cookie File\n"
                "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tcookie-secret\n"
                ".example.invalid\tTRUE\t/\tFALSE\t0\tforeign\tnot-here\n");
    ScopedEnv key("PAGELOOM_TEST_KEY", "header-secret");
    XH_StrCopy(m_settings.zPage.tcaCookieFile, XH_MAX_PATH, m_dir.u16("cookies.txt"));
    XH_StrCopy(m_settings.zPage.tcaHeader[0], XH_MAX_PATH,
               u"X-Api-Key value-env=PAGELOOM_TEST_KEY");
    XH_StrCopy(m_settings.zPage.tcaHeader[1], XH_MAX_PATH, u"Accept-Language: de-CH");
    XH_StrCopy(m_settings.zPage.tcaUserAgent, XH_MAX_PATH, u"Pageloom-Test-Agent/1.0");
    Task task = Run("http://127.0.0.1:" + port + "/page.html");
    ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << XH_U8(task->tcpError);
    EXPECT_EQ(log.Header("/page.html", "cookie"), "session=cookie-secret");
    EXPECT_EQ(log.Header("/page.html", "x-api-key"), "header-secret");
    EXPECT_EQ(log.Header("/page.html", "accept-language"), "de-CH");
    EXPECT_EQ(log.Header("/page.html", "user-agent"), "Pageloom-Test-Agent/1.0");
    // The picture on another host of the same machine.
    EXPECT_EQ(log.Header("/elsewhere.png", "cookie"), "(none)");
    EXPECT_EQ(log.Header("/elsewhere.png", "x-api-key"), "(none)");
    EXPECT_EQ(log.Header("/elsewhere.png", "user-agent"), "Pageloom-Test-Agent/1.0");
}

// The user's script runs before the page's own, the style sheet counts
// when the page is measured, hidden elements keep their room and removed
// ones give it up.
TEST_F(CaptureControls, StyleScriptHideAndRemoveBeforeMeasuring) {
    m_server.Handle("/page.html", TestHttpServer::Html(Page(
                                      "<div id=ad style='height:100px;background:#f00'></div>"
                                      "<div class=chat style='height:100px;background:#0f0'></div>"
                                      "<div id=last style='height:50px;background:#00f'></div>"
                                      "<script>document.body.style.background ="
                                      " window.fromUser ? '#ffff00' : '#ffffff';</script>",
                                      "body{margin:0}")));
    m_dir.write("user.css", "#last { height: 3000px !important }");
    m_dir.write("user.js", "window.fromUser = true;");
    XH_StrCopy(m_settings.zPage.tcaStyleFile, XH_MAX_PATH, m_dir.u16("user.css"));
    XH_StrCopy(m_settings.zPage.tcaScriptFile, XH_MAX_PATH, m_dir.u16("user.js"));
    XH_StrCopy(m_settings.zPage.tcaHide, XH_MAX_SELECTOR_TEXT, u"#ad");
    XH_StrCopy(m_settings.zPage.tcaRemove, XH_MAX_SELECTOR_TEXT, u"div.chat");
    Task task = Run(m_server.Url("/page.html"));
    ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << XH_U8(task->tcpError);
    EXPECT_EQ(task->lFullHeight, 100 + 3000) << "the hidden block's room, the taller last one";
    EXPECT_EQ(PixelAt(task->hBitmap, 10, 50), 0xffff00u) << "hidden: the body shows through";
    EXPECT_EQ(PixelAt(task->hBitmap, 10, 150), 0x0000ffu) << "removed: the last block moved up";
    EXPECT_EQ(PixelAt(task->hBitmap, 10, 3099), 0x0000ffu);
}

// At scale 2 one CSS pixel line becomes two rows of a picture twice the
// size; at 1.5 odd sizes round up as the browser draws them; at 3 the
// 30000 limit holds for the picture's rows.
TEST_F(CaptureControls, ScaleDrawsAtThatDensity) {
    m_server.Handle("/line.html",
                    TestHttpServer::Html(Page("<div style='height:10px'></div>"
                                              "<div style='height:1px;background:#f00'></div>",
                                              "body{margin:0;background:#fff}")));
    m_server.Handle("/tall.html",
                    TestHttpServer::Html(Page("<div style='height:9999px;background:#0f0'></div>"
                                              "<div style='height:3000px;background:#00f'></div>",
                                              "body{margin:0}")));
    struct Case {
        const char* path;
        uint32_t browserWidth;
        uint32_t scale;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"/line.html", 401, 200, 802, 602},
        {"/line.html", 401, 150, 602, 452},
        {"/tall.html", 100, 300, 300, 30000},
    };
    // All at once: each run keeps the settings it started with.
    std::vector<Task> tasks;
    for (const Case& c : cases) {
        m_settings.zBrowser = {XH_BROWSER_SIZE_USER, c.browserWidth, 301, 60, 1, 1, 1, 1};
        m_settings.zPage.uiScale = c.scale;
        tasks.push_back(MakeTask(m_server.Url(c.path)));
        Start(tasks.back().get());
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        const Case& c = cases[i];
        XHSTRU_CONVERT_ITEM* task = tasks[i].get();
        Wait(task);
        ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << c.scale << XH_U8(task->tcpError);
        EXPECT_EQ(task->lFullWidth, c.width) << c.scale;
        EXPECT_EQ(task->lFullHeight, c.height) << c.scale;
        ASSERT_EQ(task->hBitmap.load()->height, c.height);
        if (c.scale == 200) {
            EXPECT_EQ(PixelAt(task->hBitmap, 100, 19), 0xffffffu);
            EXPECT_EQ(PixelAt(task->hBitmap, 100, 20), 0xff0000u);
            EXPECT_EQ(PixelAt(task->hBitmap, 100, 21), 0xff0000u);
            EXPECT_EQ(PixelAt(task->hBitmap, 100, 22), 0xffffffu);
        } else if (c.scale == 300) {
            EXPECT_EQ(PixelAt(task->hBitmap, 10, 29996), 0x00ff00u);
            EXPECT_EQ(PixelAt(task->hBitmap, 10, 29999), 0x0000ffu) << "CSS row 9999";
        }
    }
}

TEST_F(CaptureControls, ColourSchemeAndMedia) {
    m_server.Handle("/scheme.html",
                    TestHttpServer::Html(Page("text",
                                              "body{background:#ffffff}"
                                              "@media (prefers-color-scheme: dark){"
                                              "body{background:#000000}}"
                                              "@media print{body{background:#0000ff}}")));
    struct Case {
        uint32_t scheme;
        uint32_t media;
        uint32_t colour;
    } cases[] = {
        {XH_COLOR_SCHEME_LIGHT, XH_MEDIA_SCREEN, 0xffffff},
        {XH_COLOR_SCHEME_DARK, XH_MEDIA_SCREEN, 0x000000},
        {XH_COLOR_SCHEME_PAGE, XH_MEDIA_PRINT, 0x0000ff},
    };
    std::vector<Task> tasks;
    for (const Case& c : cases) {
        m_settings.zPage.uiColorScheme = c.scheme;
        m_settings.zPage.uiMedia = c.media;
        tasks.push_back(MakeTask(m_server.Url("/scheme.html")));
        Start(tasks.back().get());
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        Wait(tasks[i].get());
        ASSERT_EQ(tasks[i]->uiStatus, XHSTATUS_COMPLETED);
        EXPECT_EQ(PixelAt(tasks[i]->hBitmap, 500, 500), cases[i].colour) << i;
    }
}

// A setting that cannot be used fails the run with the reason, before any
// page is loaded.
TEST_F(CaptureControls, UnusablePageSettingsFailTheRun) {
    m_server.Handle("/page.html", TestHttpServer::Html(Page("page")));
    XH_StrCopy(m_settings.zPage.tcaCookieFile, XH_MAX_PATH, m_dir.u16("missing.txt"));
    Task task = Run(m_server.Url("/page.html"));
    EXPECT_EQ(task->uiStatus, XHSTATUS_FAILED);
    EXPECT_NE(XH_U8(task->tcpError).find("cannot read the cookies file"), std::string::npos)
        << XH_U8(task->tcpError);
    EXPECT_EQ(m_server.Hits("/page.html"), 0);
}
