// What the saver needs to write one captured page: the capture, how to
// finish it (scale, timestamp), where and in which format to write it, and
// the size of the image written. The engine fills one from a task; the
// desktop program and the tests fill their own.
#pragma once

#include <cstdint>
#include <string>

#include "app/rect.h"
#include "imaging/bitmap_handle.h"
#include "imaging/image_formats.h"

struct XHSTRU_SAVE_REQUEST {
    // The captured page. It stays here after saving, also when saving
    // failed: the encoders may read it where it lies, but never keep it.
    XH_BitmapPtr pCapture;
    int32_t lFullWidth = 0;  // the page's size in the capture
    int32_t lFullHeight = 0;
    XHSTRU_RECT rcClip{};         // part of the page to keep; empty = all of it
    uint32_t uiResizeWidth = 0;   // 0 = not fixed
    uint32_t uiResizeHeight = 0;  // 0 = not fixed
    int32_t bIsRatioWidth = 0;    // both sides fixed: the width (1) or the height (0) scales
    int32_t lTimestamp = 0;       // 0 none, 1 to XH_TIMESTAMP_LAYOUTS
    uint32_t uiJpegQuality = 0;   // 0 = the JPEG library's default
    std::u16string tcpSaveFile;   // the file to write
    uint32_t uiFormat = XH_FORMAT_COUNT;  // XH_FORMAT_...; XH_FORMAT_COUNT names none

    // The size of the image written (set when the finished image exists).
    uint32_t uiImageWidth = 0;
    uint32_t uiImageHeight = 0;
    // Why nothing was written, in a few words; empty after a save.
    std::u16string tcpError;
};
