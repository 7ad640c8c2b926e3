// Task list files (*.urllist): UTF-16LE with a byte-order mark, one URL or
// file path per line, every line ending with CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads a list file: appends every non-empty line, in file order, and
// returns the number of lines found, empty ones included (0: nothing to do,
// also when the file cannot be read). The first two bytes are taken as the
// byte-order mark and skipped whatever they are; a last line without CR LF
// counts as well.
size_t ReadURLListFile(const std::u16string& path, std::vector<std::u16string>& lines);

// Writes the byte-order mark and each text followed by CR LF. The file is
// replaced atomically, so it is never left half-written. Returns false when
// it cannot be written.
bool XH_WriteURLListFile(const std::u16string& path, const std::vector<std::u16string>& urls);
