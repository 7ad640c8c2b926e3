// Task list files: the *.urllist files of the desktop program (UTF-16LE with
// a byte-order mark, one URL or file path per line, every line ending with
// CR LF), and the plain UTF-8 lists that scripts write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reads a list file: appends every non-empty line, in file order, and
// returns the number of lines found, empty ones included (0: nothing to do,
// also when the file cannot be read). The first two bytes are taken as the
// byte-order mark and skipped whatever they are; a last line without CR LF
// counts as well, and a file of the mark alone has one empty line.
size_t ReadURLListFile(const std::u16string& path, std::vector<std::u16string>& lines);
// The same rules on the bytes of such a file.
size_t XH_ParseURLList(std::string_view bytes, std::vector<std::u16string>& lines);

// The entries of a list in either form: a *.urllist file when the bytes
// start with the UTF-16LE byte-order mark (read as above), otherwise UTF-8
// text with one entry per line, each line trimmed of blanks, blank lines and
// lines starting with "#" skipped. Entries are appended in order.
void XH_ParseTaskList(std::string_view bytes, std::vector<std::u16string>& entries);

// Writes the byte-order mark and each text followed by CR LF. The file is
// replaced atomically, so it is never left half-written. Returns false when
// it cannot be written.
bool XH_WriteURLListFile(const std::u16string& path, const std::vector<std::u16string>& urls);
