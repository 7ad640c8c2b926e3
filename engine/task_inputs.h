// Turning what a user gives into task texts: web addresses, local pages,
// list files and the lines of standard input. The batch program's command
// line and the desktop program's ways of adding tasks (typed addresses,
// chosen files, dropped files, loaded lists) go through the same rules.
//
// A web address (http:// or https://, any case) is taken as it is. Any
// other text names a local page: it must have one of the extensions below
// and be an existing file; it becomes an absolute path (a relative one is
// taken from the current folder). The entries of a list keep their order and
// their place among the other inputs. Nothing here prints or ends the
// program: a rejected input is an error value the caller shows.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Extensions of the local pages a task can convert.
inline constexpr const char16_t* XH_PAGE_EXTENSIONS[] = {u".htm", u".html", u".mht", u".mhtml",
                                                         u".txt"};

enum : int {
    XH_INPUT_OK = 0,
    XH_INPUT_E_NOT_A_PAGE = 1,  // neither a web address nor a local page of a known type
    XH_INPUT_E_NO_FILE = 2,     // a local page that does not exist or is no file
    XH_INPUT_E_LIST = 3,        // a list file that cannot be read
    XH_INPUT_E_LIST_TEXT = 4,   // a list whose line is neither UTF-8 nor UTF-16 text
    XH_INPUT_E_LIST_CUT = 5,    // a list that ends inside a character
};

// Why an input was rejected.
struct XHSTRU_INPUT_ERROR {
    int iCode = XH_INPUT_OK;
    std::u16string tcpText;    // the rejected text, or the list file that cannot be read
    std::u16string tcpSource;  // the list the text came from; empty for a text given directly
    size_t uiLine = 0;         // the list's line that cannot be read (codes 4 and 5)
};

// The error as one English line, for example "list.txt: no such file: 'a.html'".
std::string XH_InputErrorText(const XHSTRU_INPUT_ERROR& error);

class CXH_TaskInputs {
public:
    // With bOnce, a text already collected is not collected again (the batch
    // program converts each page once); without it every occurrence is kept,
    // so the desktop program can ask about each duplicate itself.
    explicit CXH_TaskInputs(bool bOnce);

    // One text as the user gave it. False, with the error kept, when it is
    // rejected; nothing is added then.
    bool AddText(std::u16string_view text);
    // The entries of a list file (see XH_ParseTaskList). False at the first
    // entry rejected (the entries before it stay), or when the file cannot be
    // read or is no text (nothing of it is added then).
    bool AddListFile(const std::u16string& path);
    // The same for a list already read, such as standard input; `source`
    // names it in errors.
    bool AddList(std::string_view bytes, std::u16string_view source);

    // The task texts collected so far, in order.
    const std::vector<std::u16string>& GetTexts() const { return m_zTexts; }
    // The last rejection.
    const XHSTRU_INPUT_ERROR& GetError() const { return m_zError; }

private:
    bool Add(std::u16string_view text, std::u16string_view source);
    bool Fail(int code, std::u16string_view text, std::u16string_view source);

    bool m_bOnce;
    std::vector<std::u16string> m_zTexts;
    std::set<std::u16string> m_zSeen;
    XHSTRU_INPUT_ERROR m_zError;
};
