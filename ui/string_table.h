// The string table: the texts of the program that are referred to by number
// (tool tips, labels, questions and messages), in the user's language.
#pragma once

#include <QString>
#include <cstdint>

enum : uint32_t {
    XH_IDS_ABOUT_BOX = 101,
    XH_IDS_ADD_URLS = 102,
    XH_IDS_ADD_FILES = 103,
    XH_IDS_START = 104,
    XH_IDS_STOP = 106,
    XH_IDS_OPEN_FOLDER = 107,
    XH_IDS_VIEW_IMAGE = 108,
    XH_IDS_SAME_FILE = 109,
    XH_IDS_SAME_URL = 110,
    XH_IDS_LIST_SAVE_FAILED = 111,
    XH_IDS_BAD_FOLDER = 112,
    XH_IDS_CHOOSE_FOLDER = 113,
    XH_IDS_BAD_SIZE = 114,
    XH_IDS_BAD_THREADS = 115,
    XH_IDS_OPTIONS = 116,
};

// The text of a number; the empty text for a number the table does not hold.
QString XH_LoadString(uint32_t id);

// The program's name, the caption of its message boxes.
QString XH_GetProgramName();
