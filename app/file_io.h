// Reading a file whole, and replacing one so that it is never left
// half-written.
#pragma once

#include <string>
#include <string_view>

// The file's bytes. False when it cannot be opened or read (bytes then holds
// what was read before the failure, or nothing).
bool XH_ReadFile(const std::string& path, std::string& bytes);

// Writes bytes to path through a temporary file in the same folder, synced,
// then renamed over the target, so a crash or a full disk leaves either the
// old file or the new one. A replaced file keeps its permissions; a new one
// gets the usual ones under the user's umask. Returns false on failure (the
// temporary file is removed).
bool XH_WriteFileAtomically(const std::string& path, std::string_view bytes);
