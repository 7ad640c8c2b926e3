// Writing a captured page to its output file in the format of the request.
#pragma once

#include "imaging/save_request.h"

enum : int {
    XH_SAVE_OK = 0,              // the encoder ran to its end
    XH_SAVE_NO_CAPTURE = 1,      // the request has no captured bitmap
    XH_SAVE_ENCODER_ERROR = 2,   // encoding, a conversion or the write failed; no file made
    XH_SAVE_UNKNOWN_FORMAT = 3,  // the request names no format; nothing is written
    XH_SAVE_NO_BITMAP = 4,       // the finished bitmap could not be made or loaded
};

// Finishes the capture (scale, timestamp), converts it as the format needs
// and encodes it into tcpSaveFile; sets uiImageWidth and uiImageHeight. The
// file appears under its name only once it is written whole; on failure the
// request's tcpError says why, and a file that had the name is untouched.
// Runs on the worker thread of the run; requests of several threads may be
// saved at the same time.
int XHAPI_SaveImage(XHSTRU_SAVE_REQUEST* request);
