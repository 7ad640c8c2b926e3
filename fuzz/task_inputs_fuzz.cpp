// Feeds arbitrary bytes to the input collector, as a list read from standard
// input or as texts typed one per line. What it collects is a web address or
// an existing local page as an absolute path, each once when asked; what it
// rejects it names. Run from the repository's top folder, the seeds reach
// real files (README.md, CMakeLists.txt, the user guide).
#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_paths.h"
#include "app/text.h"
#include "engine/task_inputs.h"

namespace {

bool IsFile(const std::u16string& path) {
    struct stat st;
    return ::stat(XH_NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the mode: bit 0 collects each text once, bit 1
    // takes the rest as typed texts instead of a list.
    const bool once = (data[0] & 1) != 0;
    const bool typed = (data[0] & 2) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::u16string source = u"standard input";

    CXH_TaskInputs inputs(once);
    bool ok = true;
    if (typed) {
        std::string_view rest = bytes;
        while (ok && !rest.empty()) {
            const size_t nl = rest.find('\n');
            const std::u16string text = XH_Utf8ToUtf16(rest.substr(0, nl));
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
            ok = inputs.AddText(text);
            if (!ok &&
                (inputs.GetError().tcpText != text || !inputs.GetError().tcpSource.empty())) {
                __builtin_trap();
            }
        }
    } else {
        ok = inputs.AddList(bytes, source);
        // An entry is named with the list it came from; a list refused
        // whole is named itself.
        const XHSTRU_INPUT_ERROR& error = inputs.GetError();
        const bool whole =
            error.iCode == XH_INPUT_E_LIST_TEXT || error.iCode == XH_INPUT_E_LIST_CUT;
        if (!ok && (whole ? error.tcpText : error.tcpSource) != source) {
            __builtin_trap();
        }
    }
    if (!ok) {
        const int code = inputs.GetError().iCode;
        // A list that is no text, or ends inside a character, is refused
        // whole: nothing of it is collected.
        const bool listRefused =
            !typed && (code == XH_INPUT_E_LIST_TEXT || code == XH_INPUT_E_LIST_CUT);
        if ((code != XH_INPUT_E_NOT_A_PAGE && code != XH_INPUT_E_NO_FILE && !listRefused) ||
            XH_InputErrorText(inputs.GetError()).empty()) {
            __builtin_trap();
        }
        if (listRefused && !inputs.GetTexts().empty()) {
            __builtin_trap();
        }
    }

    std::set<std::u16string> seen;
    for (const std::u16string& text : inputs.GetTexts()) {
        // A NUL would cut a path short where the system reads it, so the
        // file checked would not be the one named.
        if (!XH_IsHttpURL(text) && (text.empty() || text[0] != u'/' ||
                                    text.find(u'\0') != std::u16string::npos || !IsFile(text))) {
            __builtin_trap();
        }
        if (!seen.insert(text).second && once) {
            __builtin_trap();
        }
    }
    return 0;
}
