// Writing a task's captured page to its output file, in the format named by
// the file's extension.
#pragma once

struct XHSTRU_CONVERT_ITEM;

enum : int {
    XH_SAVE_OK = 0,              // the encoder ran to its end
    XH_SAVE_NO_CAPTURE = 1,      // the task has no captured bitmap
    XH_SAVE_ENCODER_ERROR = 2,   // encoding or a conversion failed; the file may hold a part
    XH_SAVE_UNKNOWN_FORMAT = 3,  // the extension names no format; nothing is written
    XH_SAVE_NO_BITMAP = 4,       // the finished bitmap could not be made or loaded
};

// Finishes the capture (scale, timestamp), converts it as the format needs
// and encodes it into tcpSaveFile. Runs on the task's worker thread.
int XHAPI_SaveImage(XHSTRU_CONVERT_ITEM* task);
