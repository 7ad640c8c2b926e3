// The browser layer's pieces that need no browser: address texts, the
// screenshot decoder, message framing and the page's event rules.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "engine/browser/browser_result.h"
#include "engine/browser/capture_image.h"
#include "engine/browser/devtools_message.h"
#include "engine/browser/page_tracker.h"
#include "engine/browser/url_text.h"
#include "engine/browser_test_util.h"

TEST(BrowserUrlText, PasswordsAreMasked) {
    struct Case {
        const char* url;
        const char* masked;
    } cases[] = {
        {"http://user:secret@example.com/a?b#c", "http://***@example.com/a?b#c"},
        {"https://token@example.com", "https://***@example.com"},
        {"ftp://u:p@ss@host:21/x@y", "ftp://***@host:21/x@y"},  // last "@" of the authority
        {"http://example.com/path@not-userinfo", "http://example.com/path@not-userinfo"},
        {"http://example.com?q=a:b@c", "http://example.com?q=a:b@c"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"/home/me/page.html", "/home/me/page.html"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_MaskURLPassword(std::string_view(c.url)), c.masked) << c.url;
    }
    EXPECT_EQ(XH_MaskURLPassword(std::u16string_view(u"http://é:pw@host/")), "http://***@host/");
}

TEST(BrowserUrlText, LocalPathsBecomeFileAddresses) {
    struct Case {
        const char16_t* text;
        const char* url;
    } cases[] = {
        {u"http://example.com/a b", "http://example.com/a b"},  // the browser escapes
        {u"file:///tmp/x.html", "file:///tmp/x.html"},
        {u"about:blank", "about:blank"},
        {u"/tmp/a page #1?.html", "file:///tmp/a%20page%20%231%3F.html"},
        {u"/tmp/ä.htm", "file:///tmp/%C3%A4.htm"},
        {u"\\tmp\\back.txt", "file:///tmp/back.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_NavigableURL(c.text), c.url);
    }
    // A relative path is taken from the current folder.
    EXPECT_EQ(XH_NavigableURL(u"rel.html").rfind("file:///", 0), 0u);
}

TEST(BrowserCaptureImage, Base64DecodesInPlace) {
    struct Case {
        const char* text;
        const char* bytes;  // nullptr: invalid
    } cases[] = {
        {"", ""},          {"TWFu", "Man"},
        {"TWE=", "Ma"},    {"TQ==", "M"},
        {"TWE", "Ma"},     {"TQ", "M"},
        {"T", nullptr},    {"TW!u", nullptr},
        {"TW u", nullptr}, {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        size_t size = XH_Base64DecodeInPlace(text.data(), text.size());
        if (!c.bytes) {
            EXPECT_EQ(size, SIZE_MAX) << c.text;
        } else {
            ASSERT_NE(size, SIZE_MAX) << c.text;
            EXPECT_EQ(text.substr(0, size), c.bytes) << c.text;
        }
    }
}

namespace {

// A libpng writer that appends the file to *out.
png_structp NewPngWriter(std::string* out, png_infop* info) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    *info = png_create_info_struct(png);
    png_set_write_fn(
        png, out,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    return png;
}

// Encodes a 5 x 3 picture with a different colour in each corner as PNG of
// the given colour type, bit depth and interlacing.
std::string MakePng(int colorType, int bitDepth, bool interlaced) {
    const int width = 5;
    const int height = 3;
    std::string out;
    png_infop info = nullptr;
    png_structp png = NewPngWriter(&out, &info);
    png_set_IHDR(png, info, width, height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 4);
    }
    png_write_info(png, info);
    // Corners: red top left, green top right, blue bottom left, white
    // elsewhere (grey pictures use the red channel as their level).
    auto colour = [&](int x, int y) -> int {
        if (x == 0 && y == 0) {
            return 0;
        }
        if (x == width - 1 && y == 0) {
            return 1;
        }
        if (x == 0 && y == height - 1) {
            return 2;
        }
        return 3;
    };
    int channels = colorType == PNG_COLOR_TYPE_RGB         ? 3
                   : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                   : colorType == PNG_COLOR_TYPE_GRAY      ? 1
                                                           : 1;
    int bytes = bitDepth / 8;
    std::vector<png_byte> rows(static_cast<size_t>(height) * width * channels * bytes);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) {
        png_bytep row = rows.data() + static_cast<size_t>(y) * width * channels * bytes;
        pointers.push_back(row);
        for (int x = 0; x < width; ++x) {
            int c = colour(x, y);
            png_bytep px = row + static_cast<size_t>(x) * channels * bytes;
            uint8_t rgba[4] = {palette[c].red, palette[c].green, palette[c].blue, 128};
            if (colorType == PNG_COLOR_TYPE_PALETTE) {
                px[0] = static_cast<png_byte>(c);
                continue;
            }
            for (int ch = 0; ch < channels; ++ch) {
                for (int b = 0; b < bytes; ++b) {
                    px[ch * bytes + b] = rgba[ch];  // 16 bits: both bytes alike
                }
            }
        }
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

TEST(BrowserCaptureImage, PngOfEveryKindDecodesIntoBottomUpRows) {
    struct Case {
        int colorType;
        int bitDepth;
        bool interlaced;
        bool grey;
    } cases[] = {
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, {PNG_COLOR_TYPE_RGB, 8, false, false},
        {PNG_COLOR_TYPE_RGB, 16, false, false},      {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
        {PNG_COLOR_TYPE_PALETTE, 8, false, false},   {PNG_COLOR_TYPE_GRAY, 8, false, true},
    };
    for (const Case& c : cases) {
        std::string png = MakePng(c.colorType, c.bitDepth, c.interlaced);
        BitmapGuard decoded;
        ASSERT_EQ(XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 5,
                                       3, &decoded.bitmap),
                  XH_BROWSER_OK)
            << c.colorType << "/" << c.bitDepth;
        XH_HBITMAP bmp = decoded.bitmap;
        ASSERT_EQ(bmp->width, 5);
        ASSERT_EQ(bmp->height, 3);
        ASSERT_EQ(bmp->bitCount, 32);
        uint32_t red = c.grey ? 0xFFFFFF : 0xFF0000;
        uint32_t green = c.grey ? 0x000000 : 0x00FF00;
        uint32_t blue = c.grey ? 0x000000 : 0x0000FF;
        EXPECT_EQ(PixelAt(bmp, 0, 0), red) << c.colorType << "/" << c.bitDepth;
        EXPECT_EQ(PixelAt(bmp, 4, 0), green) << c.colorType << "/" << c.bitDepth;
        EXPECT_EQ(PixelAt(bmp, 0, 2), blue) << c.colorType << "/" << c.bitDepth;
        EXPECT_EQ(PixelAt(bmp, 4, 2), 0xFFFFFFu);
        EXPECT_EQ(XH_BitmapRow(bmp, 0)[3], 0xFF) << "transparency is dropped";
    }
}

namespace {

// An 8-bit RGB picture of the browser's kind, written with one row filter
// (or libpng's choice per row) and its image data cut into many small
// chunks, with an ancillary chunk between the header and the data. Every
// `noise`th byte is noise (none for 0).
std::string MakeRgbPng(int width, int height, int filters, int noise, std::vector<uint8_t>* rgb) {
    std::string out;
    png_infop info = nullptr;
    png_structp png = NewPngWriter(&out, &info);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_buffer_size(png, 64);
    png_set_gAMA(png, info, 0.45455);
    png_write_info(png, info);
    rgb->resize(static_cast<size_t>(width) * height * 3);
    uint32_t seed = 12345;
    for (size_t i = 0; i < rgb->size(); ++i) {
        seed = seed * 1103515245 + 12345;
        // Runs and gradients as well as noise, so every filter has work.
        (*rgb)[i] = static_cast<uint8_t>(noise && i % noise == 0 ? seed >> 24 : (i / 3) % 251);
    }
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rgb->data() + static_cast<size_t>(y) * width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

// The browser's own kind of PNG takes a shorter road than libpng's; its
// pixels must be the same whatever filters the rows carry, and whether the
// image data is joined in the bitmap's own memory (data that compresses
// well) or beside it (noise).
TEST(BrowserCaptureImage, RgbPngOfEveryRowFilterDecodesToItsPixels) {
    struct Case {
        int width;
        int height;
        int filters;
        int noise = 7;
    } cases[] = {
        {37, 23, PNG_FILTER_NONE},   {37, 23, PNG_FILTER_SUB},       {37, 23, PNG_FILTER_UP},
        {37, 23, PNG_FILTER_AVG},    {37, 23, PNG_FILTER_PAETH},     {64, 40, PNG_ALL_FILTERS},
        {1, 1, PNG_ALL_FILTERS},     {1, 9, PNG_FILTER_PAETH},       {9, 2, PNG_FILTER_AVG},
        {300, 40, PNG_FILTER_UP, 0}, {300, 40, PNG_ALL_FILTERS, 97},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb;
        std::string png = MakeRgbPng(c.width, c.height, c.filters, c.noise, &rgb);
        BitmapGuard decoded;
        ASSERT_EQ(XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(png.data()), png.size(),
                                       c.width, c.height, &decoded.bitmap),
                  XH_BROWSER_OK)
            << c.width << "x" << c.height << " filters " << c.filters;
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            const uint8_t* row = XH_BitmapRow(decoded.bitmap, y);
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* px = rgb.data() + (static_cast<size_t>(y) * c.width + x) * 3;
                const uint8_t want[4] = {px[2], px[1], px[0], 0xFF};
                wrong += std::memcmp(row + 4 * x, want, 4) != 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " filters " << c.filters;
    }
}

TEST(BrowserCaptureImage, BrokenPngIsAnErrorNotACrash) {
    std::string png = MakePng(PNG_COLOR_TYPE_RGB, 8, false);
    std::string corrupt = png;
    corrupt[corrupt.size() / 2] ^= 0x55;  // the image data's checksum fails
    const std::string inputs[] = {
        std::string(), "not a png at all", png.substr(0, 8), png.substr(0, png.size() / 2), corrupt,
    };
    for (const std::string& input : inputs) {
        XH_HBITMAP bitmap = reinterpret_cast<XH_HBITMAP>(1);
        EXPECT_EQ(XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                       5, 3, &bitmap),
                  XH_BROWSER_E_IMAGE)
            << input.size();
        EXPECT_EQ(bitmap, nullptr);
    }
    // A picture of another size than the one asked for is refused before
    // its pixels are decoded.
    XH_HBITMAP bitmap = nullptr;
    EXPECT_EQ(XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 5, 4,
                                   &bitmap),
              XH_BROWSER_E_IMAGE);
    EXPECT_EQ(bitmap, nullptr);
}

TEST(BrowserDevToolsMessage, FramerCutsTheStreamAtEveryNul) {
    std::string stream = std::string("{\"id\":1}") + '\0' + "{\"method\":\"A.b\"}" + '\0' +
                         std::string(3000, ' ') + "{\"id\":2}" + '\0';
    // Fed in pieces of every size from 1 byte up, the messages come out the
    // same.
    for (size_t piece : {1u, 2u, 7u, 100u, 5000u}) {
        CXH_MessageFramer framer(1 << 20);
        std::vector<std::string> messages;
        for (size_t at = 0; at < stream.size(); at += piece) {
            size_t n = std::min(piece, stream.size() - at);
            std::memcpy(framer.PrepareRead(n), stream.data() + at, n);
            framer.CommitRead(n);
            std::string_view message;
            while (framer.Next(&message)) {
                messages.emplace_back(message);
            }
        }
        ASSERT_EQ(messages.size(), 3u) << piece;
        EXPECT_EQ(messages[0], "{\"id\":1}");
        EXPECT_EQ(messages[1], "{\"method\":\"A.b\"}");
        EXPECT_EQ(messages[2], std::string(3000, ' ') + "{\"id\":2}");
        EXPECT_FALSE(framer.Overflowed());
    }

    CXH_MessageFramer small(16);
    std::string endless(40, 'x');
    std::memcpy(small.PrepareRead(endless.size()), endless.data(), endless.size());
    small.CommitRead(endless.size());
    std::string_view message;
    EXPECT_FALSE(small.Next(&message));
    EXPECT_TRUE(small.Overflowed());
}

TEST(BrowserDevToolsMessage, RepliesEventsAndJunk) {
    XHSTRU_DEVTOOLS_MESSAGE m;
    ASSERT_TRUE(XH_ParseDevToolsMessage(R"({"id":7,"result":{"a":1},"sessionId":"S"})", &m));
    EXPECT_TRUE(m.bReply);
    EXPECT_EQ(m.uiId, 7u);
    EXPECT_EQ(m.tcpSessionId, "S");
    EXPECT_EQ(m.zPayload["a"], 1);
    EXPECT_FALSE(m.bError);

    ASSERT_TRUE(XH_ParseDevToolsMessage(R"({"id":8,"error":{"code":-32000,"message":"no"}})", &m));
    EXPECT_TRUE(m.bError);
    EXPECT_EQ(m.iErrorCode, -32000);
    EXPECT_EQ(m.tcpErrorText, "no");

    ASSERT_TRUE(XH_ParseDevToolsMessage(R"({"method":"Page.loadEventFired"})", &m));
    EXPECT_FALSE(m.bReply);
    EXPECT_EQ(m.tcpMethod, "Page.loadEventFired");
    EXPECT_TRUE(m.zPayload.is_object());

    for (const char* junk : {"", "[1]", "{\"id\":-1}", "{\"id\":\"1\"}", "{\"method\":5}", "{}",
                             "{\"id\":1", "nul\x01"}) {
        EXPECT_FALSE(XH_ParseDevToolsMessage(junk, &m)) << junk;
    }

    // Long texts are set aside while the rest is parsed; the message is the
    // same as the whole parse gives, whichever text is the longest.
    const std::string data(200000, 'Q');
    for (const std::string& text : {
             R"({"id":9,"result":{"data":")" + data + R"("},"sessionId":"S"})",
             R"({"id":9,"result":{"x":[1,{"d":")" + data + R"("}],"e":"\u0000pageloom-bulk"}})",
             R"({"id":9,"error":{"code":1,"message":")" + data + R"("}})",
             R"({"method":"M","sessionId":")" + data + R"(","params":{}})",
             R"({"method":"M","params":{"a":""q\\)" + data + R"(","b":"é)" + data + R"("}})",
             R"({"method":"M","params":{"a":")" + data + R"("})",
         }) {
        XHSTRU_DEVTOOLS_MESSAGE whole;
        XHSTRU_DEVTOOLS_MESSAGE bulk;
        const bool parsed = XH_ParseDevToolsMessage(text, &whole, SIZE_MAX);
        ASSERT_EQ(XH_ParseDevToolsMessage(text, &bulk, 0), parsed) << text.substr(0, 40);
        EXPECT_EQ(bulk.zPayload, whole.zPayload) << text.substr(0, 40);
        EXPECT_EQ(bulk.tcpSessionId, whole.tcpSessionId);
        EXPECT_EQ(bulk.tcpErrorText, whole.tcpErrorText);
    }
    ASSERT_TRUE(XH_ParseDevToolsMessage(R"({"id":9,"result":{"data":")" + data + R"("}})", &m));
    EXPECT_EQ(m.zPayload["data"], data);

    std::string command =
        XH_FormatDevToolsCommand(3, "Page.navigate", {{"url", "x\xff"}}, "SESSION");
    nlohmann::json parsed = nlohmann::json::parse(command);
    EXPECT_EQ(parsed["id"], 3);
    EXPECT_EQ(parsed["sessionId"], "SESSION");
    EXPECT_EQ(parsed["params"]["url"], "x\xEF\xBF\xBD") << "bad UTF-8 is replaced, not thrown";
}

namespace {

XHSTRU_DEVTOOLS_MESSAGE Event(const std::string& method, nlohmann::json params) {
    XHSTRU_DEVTOOLS_MESSAGE m;
    m.tcpMethod = method;
    m.zPayload = std::move(params);
    return m;
}

XHSTRU_DEVTOOLS_MESSAGE Navigated(const std::string& frame, const std::string& loader,
                                  const std::string& url, const std::string& parent = "") {
    nlohmann::json f = {{"id", frame}, {"loaderId", loader}, {"url", url}};
    if (!parent.empty()) {
        f["parentId"] = parent;
    }
    return Event("Page.frameNavigated", {{"frame", f}});
}

XHSTRU_DEVTOOLS_MESSAGE Load(const std::string& frame, const std::string& loader) {
    return Event("Page.lifecycleEvent",
                 {{"frameId", frame}, {"loaderId", loader}, {"name", "load"}});
}

}  // namespace

TEST(BrowserPageTracker, OnlyTheCurrentDocumentsOfTheRunComplete) {
    CXH_PageTracker tracker("TOP", "CTX", "SES");
    std::vector<XHSTRU_PAGE_EVENT> events;
    XHSTRU_PAGE_ACTIONS actions;
    auto feed = [&](const XHSTRU_DEVTOOLS_MESSAGE& m) {
        tracker.OnSessionEvent(m, false, &events, &actions);
    };
    // The blank start page's load, replayed when lifecycle events are
    // switched on, comes before the run navigated.
    feed(Navigated("TOP", "L0", "about:blank"));
    feed(Load("TOP", "L0"));
    EXPECT_TRUE(events.empty());

    tracker.OnNavigateSent("http://x/");
    feed(Navigated("TOP", "L1", "http://x/"));
    feed(Navigated("F1", "L2", "http://x/frame", "TOP"));
    feed(Load("F1", "OLD"));  // a document the frame no longer holds
    feed(Load("F1", "L2"));
    feed(Load("F1", "L2"));  // once only
    feed(Load("TOP", "L1"));
    feed(Load("TOP", "L1"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].bMainFrame);
    EXPECT_EQ(events[0].tcpFrameId, "F1");
    EXPECT_TRUE(events[1].bMainFrame);
    EXPECT_EQ(events[1].tcpURL, u"http://x/");

    // A script leads the top document to an address that does not load.
    feed(Navigated("TOP", "L3", "chrome-error://chromewebdata/"));
    feed(Load("TOP", "L3"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].uiType, XH_PAGEEVENT_NAVIGATION_FAILED);
    // The failed request's reply, coming after its error page, is the same
    // failure.
    XHSTRU_DEVTOOLS_MESSAGE reply;
    reply.bReply = true;
    reply.zPayload = {{"loaderId", "L3"}, {"errorText", "net::ERR_NAME_NOT_RESOLVED"}};
    tracker.OnNavigateReply(XH_BROWSER_OK, reply, &events);
    EXPECT_EQ(events.size(), 3u);
}

TEST(BrowserPageTracker, CountsTheRequestsInFlight) {
    CXH_PageTracker tracker("TOP", "CTX", "SES");
    std::vector<XHSTRU_PAGE_EVENT> events;
    XHSTRU_PAGE_ACTIONS actions;
    auto feed = [&](const char* method, const char* id) {
        tracker.OnSessionEvent(Event(method, {{"requestId", id}}), false, &events, &actions);
    };
    feed("Network.requestWillBeSent", "1");
    feed("Network.requestWillBeSent", "2");
    feed("Network.requestWillBeSent", "2");  // redirected
    EXPECT_EQ(tracker.RequestsInFlight(), 2u);
    feed("Network.loadingFinished", "2");
    feed("Network.loadingFinished", "9");  // began before the page was followed
    EXPECT_EQ(tracker.RequestsInFlight(), 1u);
    feed("Network.loadingFailed", "1");
    EXPECT_EQ(tracker.RequestsInFlight(), 0u);
    EXPECT_TRUE(events.empty());
}

TEST(BrowserPageTracker, WindowsOfOtherContextsAreLeftAlone) {
    CXH_PageTracker tracker("TOP", "CTX", "SES");
    std::vector<XHSTRU_PAGE_EVENT> events;
    XHSTRU_PAGE_ACTIONS actions;
    auto created = [](const char* id, const char* context, const char* type) {
        return Event("Target.targetCreated", {{"targetInfo",
                                               {{"targetId", id},
                                                {"browserContextId", context},
                                                {"type", type},
                                                {"url", "about:blank"}}}});
    };
    tracker.OnBrowserEvent(created("TOP", "CTX", "page"), &events, &actions);   // its own page
    tracker.OnBrowserEvent(created("P1", "OTHER", "page"), &events, &actions);  // another run's
    tracker.OnBrowserEvent(created("W1", "CTX", "worker"), &events, &actions);  // not a window
    tracker.OnBrowserEvent(created("P2", "CTX", "page"), &events, &actions);
    tracker.OnBrowserEvent(created("P2", "CTX", "page"), &events, &actions);  // told twice
    EXPECT_EQ(actions.zCloseTargets, std::vector<std::string>{"P2"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].uiType, XH_PAGEEVENT_WINDOW_OPENED);

    // Once the page has crashed, nothing more is reported but the browser's
    // death.
    tracker.OnBrowserEvent(Event("Target.targetCrashed", {{"targetId", "TOP"}}), &events, &actions);
    tracker.OnSessionEvent(Event("Inspector.targetCrashed", {}), false, &events, &actions);
    tracker.OnBrowserDied(&events);
    tracker.OnBrowserDied(&events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].uiType, XH_PAGEEVENT_PAGE_CRASHED);
    EXPECT_EQ(events[2].uiType, XH_PAGEEVENT_BROWSER_DIED);
}
