// Endpoint entries, their addresses, the masking of secrets in addresses,
// and where a token comes from.
#include "engine/browser/remote_endpoint.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(RemoteEndpoint, TakesAddressesApart) {
    struct Case {
        const char* url;
        bool ok;
        bool secure = false;
        bool discover = false;
        const char* host = "";
        const char* port = "";
        const char* target = "";
    };
    const Case cases[] = {
        {"ws://farm:3000/chromium?timeout=60000", true, false, false, "farm", "3000",
         "/chromium?timeout=60000"},
        {"WSS://farm.example", true, true, false, "farm.example", "443", "/"},
        {"http://10.0.0.5:9222", true, false, true, "10.0.0.5", "9222", "/"},
        {"https://[::1]/x#frag", true, true, true, "::1", "443", "/x"},
        {"ws://[::1]:9222/devtools/browser/a", true, false, false, "::1", "9222",
         "/devtools/browser/a"},
        {"ws://h?q=1", true, false, false, "h", "80", "/?q=1"},
        {"ftp://farm/", false},
        {"ws://", false},
        {"ws://:80/", false},
        {"ws://user:pw@farm/", false},
        {"ws://farm:65536/", false},
        {"ws://farm:x/", false},
        {"ws://[::1/", false},
        {"farm:3000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        XHSTRU_ENDPOINT_ADDRESS address;
        ASSERT_EQ(XH_ParseEndpointAddress(c.url, &address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address.bSecure, c.secure);
            EXPECT_EQ(address.bDiscover, c.discover);
            EXPECT_EQ(address.tcpHost, c.host);
            EXPECT_EQ(address.tcpPort, c.port);
            EXPECT_EQ(address.tcpTarget, c.target);
        }
    }
}

TEST(RemoteEndpoint, ParsesEntriesAndRefusesSecretsWithoutRepeatingThem) {
    XHSTRU_REMOTE_ENDPOINT endpoint;
    std::string error;
    ASSERT_TRUE(XH_ParseRemoteEndpoint(
        "  wss://farm:3000/chromium  token-env=FARM_TOKEN\tconnections=4 runs=2 ", &endpoint,
        &error))
        << error;
    EXPECT_EQ(endpoint.tcpURL, "wss://farm:3000/chromium");
    EXPECT_EQ(endpoint.tcpTokenEnv, "FARM_TOKEN");
    EXPECT_EQ(endpoint.uiConnections, 4u);
    EXPECT_EQ(endpoint.uiRunsPerConnection, 2u);

    ASSERT_TRUE(XH_ParseRemoteEndpoint("http://127.0.0.1:9222 token-file=/etc/farm.token",
                                       &endpoint, &error));
    EXPECT_EQ(endpoint.tcpTokenFile, "/etc/farm.token");
    EXPECT_EQ(endpoint.uiConnections, XH_ENDPOINT_CONNECTIONS);
    EXPECT_EQ(endpoint.uiRunsPerConnection, 0u);

    // Each bad entry is refused with a message that names the endpoint but
    // never the secret written into it.
    const char* secret = "s3cr3t-77ab";
    const std::string bad[] = {
        std::string("ws://farm:3000/?token=") + secret,
        std::string("ws://farm:3000/?apiKey=") + secret + "&x=1",
        std::string("wss://user:") + secret + "@farm/",
        std::string("ws://farm/ ") + secret,
        std::string("ws://farm/ token=") + secret,
        "ws://farm/ connections=0",
        "ws://farm/ runs=65",
        "ws://farm/ token-env=A token-file=B",
        "ws://farm/ token-env=",
        "ftp://farm/",
        "   ",
    };
    for (const std::string& entry : bad) {
        SCOPED_TRACE(entry);
        error.clear();
        EXPECT_FALSE(XH_ParseRemoteEndpoint(entry, &endpoint, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }
}

TEST(RemoteEndpoint, MasksCredentialsAndTokenParameters) {
    const std::pair<const char*, const char*> cases[] = {
        {"wss://farm/?token=abc&timeout=5", "wss://farm/?token=***&timeout=5"},
        {"ws://farm/x?apiKey=1&sig=2#t", "ws://farm/x?apiKey=***&sig=***#t"},
        {"ws://user:pw@farm:3000/", "ws://***@farm:3000/"},
        {"ws://farm/?token=", "ws://farm/?token="},
        {"http://127.0.0.1:9222", "http://127.0.0.1:9222"},
    };
    for (const auto& [url, masked] : cases) {
        EXPECT_EQ(XH_MaskEndpointURL(url), masked);
    }
}

TEST(RemoteEndpoint, ReadsTheTokenFromTheVariableOrTheFileItNames) {
    TempDir temp;
    temp.write("token", "file-token-1\nsecond line\n");
    temp.write("empty", "\n");
    ScopedEnv set("PAGELOOM_TEST_TOKEN", " env-token-2\n");
    ScopedEnv broken("PAGELOOM_TEST_BROKEN", "a\nb");

    struct Case {
        std::string env;
        std::string file;
        bool ok = false;
        std::string token;
    };
    const Case cases[] = {
        {"", "", true, ""},
        {"PAGELOOM_TEST_TOKEN", "", true, "env-token-2"},
        {"", temp.file("token"), true, "file-token-1"},
        {"PAGELOOM_TEST_UNSET_VARIABLE", "", false, ""},
        {"PAGELOOM_TEST_BROKEN", "", false, ""},
        {"", temp.file("empty"), false, ""},
        {"", temp.file("missing"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env + c.file);
        XHSTRU_REMOTE_ENDPOINT endpoint;
        endpoint.tcpURL = "ws://farm/";
        endpoint.tcpTokenEnv = c.env;
        endpoint.tcpTokenFile = c.file;
        std::string token = "left over";
        std::string error;
        EXPECT_EQ(XH_ReadEndpointToken(endpoint, &token, &error), c.ok);
        EXPECT_EQ(token, c.token);
        if (!c.ok) {
            EXPECT_NE(error.find("ws://farm/"), std::string::npos) << error;
        }
    }
}
