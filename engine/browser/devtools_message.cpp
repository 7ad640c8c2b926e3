#include "engine/browser/devtools_message.h"

#include <algorithm>
#include <cstring>

#include "app/large_block.h"

namespace {

// Buffers this large are given back once they are empty, so one full-page
// screenshot does not pin its size for the life of the browser.
constexpr size_t kKeepCapacity = 4u << 20;
constexpr size_t kInitialCapacity = 256u << 10;

}  // namespace

std::string XH_JsonText(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return std::string();
    }
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

namespace {

// Stands for the value set aside while the rest of a message is parsed; a
// NUL cannot appear unescaped in JSON, and the browser sends no such text.
constexpr std::string_view kBulkMark = "\\u0000pageloom-bulk";
const std::string kBulkValue = std::string(1, '\0') + "pageloom-bulk";

// The characters [begin, end) of the longest string of a JSON text, between
// its quotes. False when a string does not close, or the longest one is not
// plain text that stands for itself.
bool FindLongestString(std::string_view text, size_t* begin, size_t* end) {
    const char* data = text.data();
    size_t at = 0;
    size_t best = 0;
    while (at < text.size()) {
        const void* quote = std::memchr(data + at, '"', text.size() - at);
        if (!quote) {
            break;
        }
        const size_t open = static_cast<size_t>(static_cast<const char*>(quote) - data);
        size_t close = open;
        for (;;) {
            const void* next = std::memchr(data + close + 1, '"', text.size() - close - 1);
            if (!next) {
                return false;
            }
            close = static_cast<size_t>(static_cast<const char*>(next) - data);
            // A quote after an odd number of backslashes is part of the text.
            size_t slashes = 0;
            while (close - slashes > open + 1 && data[close - slashes - 1] == '\\') {
                ++slashes;
            }
            if (slashes % 2 == 0) {
                break;
            }
        }
        if (close - open - 1 > best) {
            best = close - open - 1;
            *begin = open + 1;
            *end = close;
        }
        at = close + 1;
    }
    if (best == 0) {
        return false;
    }
    // Printable ASCII without a backslash reads as itself; anything else
    // (escapes, other UTF-8, stray control characters) is left to the parser.
    bool plain = true;
    for (size_t i = *begin; i < *end; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        plain &= c >= 0x20 && c < 0x7f && c != '\\';
    }
    return plain;
}

// Puts `value` where the mark stands in a parsed message; false when the
// mark is not there.
bool PutBack(nlohmann::json& json, std::string& value) {
    if (json.is_string()) {
        if (json.get_ref<const std::string&>() != kBulkValue) {
            return false;
        }
        json = std::move(value);
        return true;
    }
    if (json.is_object() || json.is_array()) {
        for (auto& item : json) {
            if (PutBack(item, value)) {
                return true;
            }
        }
    }
    return false;
}

bool ParseJson(std::string_view text, XHSTRU_DEVTOOLS_MESSAGE* message);

}  // namespace

bool XH_ParseDevToolsMessage(std::string_view text, XHSTRU_DEVTOOLS_MESSAGE* message,
                             size_t bulkText) {
    size_t begin = 0;
    size_t end = 0;
    if (text.size() < bulkText || !FindLongestString(text, &begin, &end) ||
        text.substr(0, begin).find("\\u0000") != std::string_view::npos ||
        text.substr(end).find("\\u0000") != std::string_view::npos) {
        // A text that could hold the mark itself is parsed whole too.
        return ParseJson(text, message);
    }
    std::string rest;
    rest.reserve(begin + kBulkMark.size() + (text.size() - end));
    rest.append(text.substr(0, begin)).append(kBulkMark).append(text.substr(end));
    if (!ParseJson(rest, message)) {
        // The text set aside may have been a name the message needs (its
        // "method" key, say): the whole message decides.
        return ParseJson(text, message);
    }
    std::string value;
    value.reserve(end - begin);
    XH_AdviseLargeBlock(value.data(), end - begin);
    value.append(text.substr(begin, end - begin));
    if (!PutBack(message->zPayload, value)) {
        // The text was a name, a method or an error message: rare enough to
        // parse the whole message again.
        return ParseJson(text, message);
    }
    return true;
}

namespace {

bool ParseJson(std::string_view text, XHSTRU_DEVTOOLS_MESSAGE* message) {
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!json.is_object()) {
        return false;
    }
    *message = XHSTRU_DEVTOOLS_MESSAGE{};
    message->tcpSessionId = XH_JsonText(json, "sessionId");
    if (auto id = json.find("id"); id != json.end()) {
        if (!id->is_number_unsigned()) {
            return false;
        }
        message->bReply = true;
        message->uiId = id->get<uint64_t>();
        if (auto error = json.find("error"); error != json.end()) {
            message->bError = true;
            if (error->is_object()) {
                auto code = error->find("code");
                if (code != error->end() && code->is_number_integer()) {
                    message->iErrorCode = code->get<int64_t>();
                }
                message->tcpErrorText = XH_JsonText(*error, "message");
            }
            return true;
        }
        if (auto result = json.find("result"); result != json.end()) {
            message->zPayload = std::move(*result);
        }
        if (!message->zPayload.is_object()) {
            message->zPayload = nlohmann::json::object();
        }
        return true;
    }
    auto method = json.find("method");
    if (method == json.end() || !method->is_string()) {
        return false;
    }
    message->tcpMethod = method->get<std::string>();
    if (auto params = json.find("params"); params != json.end()) {
        message->zPayload = std::move(*params);
    }
    if (!message->zPayload.is_object()) {
        message->zPayload = nlohmann::json::object();
    }
    return true;
}

}  // namespace

std::string XH_FormatDevToolsCommand(uint64_t id, std::string_view method,
                                     const nlohmann::json& params, std::string_view sessionId) {
    nlohmann::json command = {{"id", id}, {"method", method}};
    command["params"] = params.is_object() ? params : nlohmann::json::object();
    if (!sessionId.empty()) {
        command["sessionId"] = sessionId;
    }
    // Invalid UTF-8 in a text (an address typed by the user) is replaced
    // rather than thrown about: the browser would refuse it anyway.
    return command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CXH_MessageFramer::CXH_MessageFramer(size_t maxMessage) : m_uiMaxMessage(maxMessage) {}

char* CXH_MessageFramer::PrepareRead(size_t wanted) {
    if (m_uiStart == m_uiEnd) {
        m_uiStart = m_uiScan = m_uiEnd = 0;
        if (m_uiCapacity > kKeepCapacity) {
            m_buffer.reset();
            m_uiCapacity = 0;
        }
    }
    if (m_uiCapacity - m_uiEnd >= wanted) {
        return m_buffer.get() + m_uiEnd;
    }
    size_t pending = m_uiEnd - m_uiStart;
    if (m_uiStart > 0 && m_uiCapacity - pending >= wanted) {
        // Moving the unfinished message to the front is enough.
        std::memmove(m_buffer.get(), m_buffer.get() + m_uiStart, pending);
    } else {
        size_t capacity = std::max(kInitialCapacity, m_uiCapacity);
        while (capacity - pending < wanted) {
            capacity *= 2;
        }
        // Plain new[] leaves the bytes uninitialised; they are read into.
        std::unique_ptr<char[]> bigger(new char[capacity]);
        XH_AdviseLargeBlock(bigger.get(), capacity);
        if (pending > 0) {
            std::memcpy(bigger.get(), m_buffer.get() + m_uiStart, pending);
        }
        m_buffer = std::move(bigger);
        m_uiCapacity = capacity;
    }
    m_uiScan -= m_uiStart;
    m_uiEnd = pending;
    m_uiStart = 0;
    return m_buffer.get() + m_uiEnd;
}

void CXH_MessageFramer::CommitRead(size_t count) {
    m_uiEnd += count;
}

bool CXH_MessageFramer::Next(std::string_view* message) {
    if (m_uiScan < m_uiEnd) {
        const char* base = m_buffer.get();
        const void* nul = std::memchr(base + m_uiScan, '\0', m_uiEnd - m_uiScan);
        if (nul) {
            size_t end = static_cast<size_t>(static_cast<const char*>(nul) - base);
            *message = std::string_view(base + m_uiStart, end - m_uiStart);
            m_uiStart = m_uiScan = end + 1;
            return true;
        }
        m_uiScan = m_uiEnd;
    }
    if (m_uiEnd - m_uiStart > m_uiMaxMessage) {
        m_bOverflow = true;
    }
    return false;
}
