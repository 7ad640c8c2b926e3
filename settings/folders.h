// The folders the program lives in: the user's configuration and documents
// folders (XDG), the program's own folder, and creating folder chains.
#pragma once

#include <cstddef>
#include <string>

// Folder kinds of XH_GetShellFolderPath.
enum : int {
    XH_FOLDER_DOCUMENTS = 0,         // the user's documents (XDG documents folder)
    XH_FOLDER_COMMON_DOCUMENTS = 1,  // shared documents (first of XDG_DATA_DIRS)
    XH_FOLDER_APPDATA = 2,           // per-user configuration ($XDG_CONFIG_HOME)
    XH_FOLDER_COMMON_APPDATA = 3,    // shared configuration (first of XDG_CONFIG_DIRS)
    XH_FOLDER_LOCAL_APPDATA = 4,     // per-user data ($XDG_DATA_HOME)
    XH_FOLDER_PROFILE = 5,           // the home folder
};

// Fills a buffer of XH_MAX_PATH units with the folder of the kind, creating it when
// missing, always ending with "/". Any kind above 5 means the documents.
// Returns nullptr on failure.
char16_t* XH_GetShellFolderPath(char16_t* buffer, int kind);

// The folder of the running executable, ending with "/"; nullptr when the
// path cannot be had.
char16_t* XH_GetModuleFolder(size_t size, char16_t* buffer);

// Cuts the text just after its last separator; a text without a separator
// after its first character is left unchanged. Returns path.
char16_t* XH_StripFileName(char16_t* path);

// Creates the folder and any missing parents. An existing folder counts as
// success; an empty path fails.
bool XH_CreateFolderTree(const char16_t* path);
