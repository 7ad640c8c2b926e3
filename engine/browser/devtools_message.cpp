#include "engine/browser/devtools_message.h"

#include <algorithm>
#include <cstring>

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

bool XH_ParseDevToolsMessage(std::string_view text, XHSTRU_DEVTOOLS_MESSAGE* message) {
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
