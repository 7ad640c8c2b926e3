// Task list files: one web address or file path per line, as the desktop
// program saves them (*.urllist: UTF-16LE with a byte-order mark, every line
// ending with CR LF) and as people and scripts write them (UTF-8 with or
// without a mark, UTF-16 of either byte order with a mark, lines ending with
// LF or CR LF). The desktop program's Load List and the batch program's
// lists read them with the one reader below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum : int {
    XH_LIST_OK = 0,
    XH_LIST_E_READ = 1,  // the file cannot be opened or read
    XH_LIST_E_TEXT = 2,  // a line is neither UTF-8 nor UTF-16 text
    XH_LIST_E_CUT = 3,   // the file ends inside a character
};

// Why a list was refused, and where.
struct XHSTRU_LIST_ERROR {
    int iCode = XH_LIST_OK;
    size_t uiLine = 0;  // from 1; 0 when the whole file is meant
};

// The entries of a list's bytes, appended in file order: each line without
// the blanks around it; empty lines and lines starting with "#" give none.
// The encoding is taken from the byte-order mark (UTF-16LE, UTF-16BE,
// UTF-8), else the text must be UTF-8. A text that is not valid in its
// encoding (NULs included, so UTF-16 without a mark is refused too), or that
// ends inside a character, is refused whole: false, nothing appended, and
// the error says on which line.
bool XH_ParseTaskList(std::string_view bytes, std::vector<std::u16string>& entries,
                      XHSTRU_LIST_ERROR* error = nullptr);

// The same for a file.
bool ReadURLListFile(const std::u16string& path, std::vector<std::u16string>& entries,
                     XHSTRU_LIST_ERROR* error = nullptr);

// Writes the byte-order mark and each text followed by CR LF. The file is
// replaced atomically, so it is never left half-written. Returns false when
// it cannot be written.
bool XH_WriteURLListFile(const std::u16string& path, const std::vector<std::u16string>& urls);
