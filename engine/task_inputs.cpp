/*
 * Turns the texts a user gives, directly or through list files, into an ordered collection of task
 * inputs: web addresses as given and page files as absolute paths. A list file is read and parsed
 * whole, then its entries pass through the same check as a directly given text. The first failure
 * ends the call with false and leaves an error record, which a separate function words as a
 * message.
 */
#include "engine/task_inputs.h"

#include <sys/stat.h>

#include "app/file_io.h"
#include "app/shell_paths.h"
#include "app/text.h"
#include "engine/task_list_file.h"

namespace {

bool HasPageExtension(std::u16string_view path) {
    const std::u16string ext = XH_GetFileExtension(path);
    for (const char16_t* page : XH_PAGE_EXTENSIONS) {
        if (XH_EqualNoCase(ext, page)) {
            return true;
        }
    }
    return false;
}

// A NUL would end the name early where the system reads it, so a text with
// one would pass for a different file.
bool IsFile(const std::u16string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes; a directory or a device
    // does not.
    return path.find(u'\0') == std::u16string::npos &&
           ::stat(XH_NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ".htm, .html, .mht, .mhtml or .txt"
std::string PageExtensionList() {
    std::string list;
    const size_t count = std::size(XH_PAGE_EXTENSIONS);
    for (size_t i = 0; i < count; ++i) {
        list += i == 0 ? "" : i + 1 == count ? " or " : ", ";
        list += XH_U8(XH_PAGE_EXTENSIONS[i]);
    }
    return list;
}

}  // namespace

std::string XH_InputErrorText(const XHSTRU_INPUT_ERROR& error) {
    const std::string text = XH_U8(error.tcpText);
    // The source is empty for a text given directly; for a list entry it puts the list's name
    // before the message.
    const std::string where = error.tcpSource.empty() ? "" : XH_U8(error.tcpSource) + ": ";
    switch (error.iCode) {
        case XH_INPUT_E_NOT_A_PAGE:
            return where + "'" + text + "' is neither a web address (http://, https://) nor a " +
                   PageExtensionList() + " file";
        case XH_INPUT_E_NO_FILE:
            return where + "no such file: '" + text + "'";
        case XH_INPUT_E_LIST:
            return "cannot read list file '" + text + "'";
        case XH_INPUT_E_LIST_TEXT:
            return text + ", line " + std::to_string(error.uiLine) +
                   ": not a text in UTF-8 or UTF-16; nothing of the list is taken";
        case XH_INPUT_E_LIST_CUT:
            return text + ", line " + std::to_string(error.uiLine) +
                   ": the list ends inside a character (a cut file?); nothing of it is taken";
        default:
            return std::string();
    }
}

CXH_TaskInputs::CXH_TaskInputs(bool bOnce) : m_bOnce(bOnce) {}

bool CXH_TaskInputs::Fail(int code, std::u16string_view text, std::u16string_view source) {
    // Replaces the whole record, so a line number from an earlier error does not linger.
    m_zError = XHSTRU_INPUT_ERROR{code, std::u16string(text), std::u16string(source)};
    return false;
}

bool CXH_TaskInputs::Add(std::u16string_view given, std::u16string_view source) {
    std::u16string text(given);
    if (!XH_IsHttpURL(text)) {
        // Another scheme would be taken for a local page and fail later as a
        // missing file; say at once what is wrong with it.
        if (!HasPageExtension(text) || text.find(u"://") != std::u16string::npos) {
            return Fail(XH_INPUT_E_NOT_A_PAGE, text, source);
        }
        if (!IsFile(text)) {
            return Fail(XH_INPUT_E_NO_FILE, text, source);
        }
        text = XH_AbsolutePath(text);
    }
    // With m_bOnce set, a repeat is dropped but still counts as success: a.htm given twice leaves
    // one text, otherwise two. The test comes after the path is made absolute, so it compares full
    // paths.
    if (!m_bOnce || m_zSeen.insert(text).second) {
        m_zTexts.push_back(std::move(text));
    }
    return true;
}

bool CXH_TaskInputs::AddText(std::u16string_view text) {
    return Add(text, {});
}

bool CXH_TaskInputs::AddListFile(const std::u16string& path) {
    std::string bytes;
    if (!IsFile(path) || !XH_ReadFile(XH_NativePath(path), bytes)) {
        return Fail(XH_INPUT_E_LIST, path, {});
    }
    return AddList(bytes, path);
}

bool CXH_TaskInputs::AddList(std::string_view bytes, std::u16string_view source) {
    std::vector<std::u16string> entries;
    XHSTRU_LIST_ERROR error;
    // Parsing ends before the first Add, so a list that cannot be decoded adds nothing.
    if (!XH_ParseTaskList(bytes, entries, &error)) {
        Fail(error.iCode == XH_LIST_E_CUT ? XH_INPUT_E_LIST_CUT : XH_INPUT_E_LIST_TEXT, source, {});
        // Set after Fail, which would overwrite it.
        m_zError.uiLine = error.uiLine;
        return false;
    }
    for (const std::u16string& entry : entries) {
        // Entries before a refused one stay in m_zTexts: if the second of three fails, the first
        // is kept and the third is not looked at.
        if (!Add(entry, source)) {
            return false;
        }
    }
    return true;
}
