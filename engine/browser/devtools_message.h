// Messages of the DevTools protocol as they travel over the browser's pipe:
// one JSON text per message, each followed by a NUL byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// One message from the browser: the reply to a command (it carries the
// command's id) or an event (it carries a method name). Replies and events
// of a page's session carry that session's id.
struct XHSTRU_DEVTOOLS_MESSAGE {
    bool bReply = false;
    uint64_t uiId = 0;         // replies: the id of the command
    std::string tcpMethod;     // events: "Page.lifecycleEvent", ...
    std::string tcpSessionId;  // empty for the browser's own messages
    nlohmann::json zPayload;   // replies: "result"; events: "params" (an object)
    bool bError = false;       // replies: the command failed
    int64_t iErrorCode = 0;    // with bError: the protocol's error code
    std::string tcpErrorText;  // with bError: the protocol's error message
};

// The text under `key` of a JSON object; empty when the value is not an
// object, or the key is absent or not a text.
std::string XH_JsonText(const nlohmann::json& object, const char* key);

// Parses one message. False for text that is not JSON, not an object, or is
// neither a reply nor an event; such messages are dropped by the reader.
//
// A message of at least `bulkText` bytes (a screenshot's reply) is not run
// through the JSON parser whole: its longest text value, found with memchr
// and copied once, is set aside while the rest is parsed, then put in its
// place. The result is the same as the full parse.
inline constexpr size_t XH_BULK_TEXT = 64u << 10;
bool XH_ParseDevToolsMessage(std::string_view text, XHSTRU_DEVTOOLS_MESSAGE* message,
                             size_t bulkText = XH_BULK_TEXT);

// The text of a command (a transport adds its own framing).
std::string XH_FormatDevToolsCommand(uint64_t id, std::string_view method,
                                     const nlohmann::json& params, std::string_view sessionId);

// Cuts the byte stream read from the browser into messages. Bytes are read
// straight into the framer's buffer (PrepareRead, then CommitRead), so a
// large message such as a full-page screenshot is not copied on the way.
class CXH_MessageFramer {
public:
    explicit CXH_MessageFramer(size_t maxMessage);

    // Room for at least `wanted` more bytes; valid until the next call.
    char* PrepareRead(size_t wanted);
    // Bytes that fit behind the pointer PrepareRead returned.
    size_t Room() const { return m_uiCapacity - m_uiEnd; }
    void CommitRead(size_t count);

    // The next complete message (without its NUL), valid until the next
    // PrepareRead; false when no complete message is buffered.
    bool Next(std::string_view* message);

    // True once a message has grown beyond the limit without ending: the
    // stream can no longer be trusted.
    bool Overflowed() const { return m_bOverflow; }

private:
    std::unique_ptr<char[]> m_buffer;
    size_t m_uiCapacity = 0;
    size_t m_uiStart = 0;  // first byte not yet handed out
    size_t m_uiScan = 0;   // bytes before this were searched for NUL already
    size_t m_uiEnd = 0;    // end of the bytes read
    size_t m_uiMaxMessage;
    bool m_bOverflow = false;
};
