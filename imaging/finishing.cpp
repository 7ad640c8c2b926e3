#include "imaging/finishing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/trace.h"
#include "imaging/dib_helpers.h"
#include "imaging/scaler.h"
#include "imaging/timestamp.h"

namespace {

// trunc() of a non-negative size, or -1 when it does not fit a bitmap side.
int64_t SideOf(double value) {
    if (!(value >= 0) || value >= 2147483648.0) {
        return -1;
    }
    return static_cast<int64_t>(value);
}

// The source region of the request: rcClip, or the top-left lFullWidth x
// lFullHeight of the capture.
XHSTRU_RECT SourceRegion(const XHSTRU_SAVE_REQUEST& request) {
    if (!XH_IsRectEmpty(request.rcClip)) {
        return request.rcClip;
    }
    return {0, 0, request.lFullWidth, request.lFullHeight};
}

bool IsWholeBitmap(const XHSTRU_RECT& region, XH_HBITMAP bitmap) {
    return region.left == 0 && region.top == 0 && region.right == bitmap->width &&
           region.bottom == bitmap->height;
}

// A 32-bit copy of a bitmap of another depth: palette depths through their
// colour table, 16 bits as 5-5-5, 24 bits as they are. The capture is always
// 32-bit; this serves bitmaps made elsewhere.
XH_BitmapPtr ExpandTo32(XH_HBITMAP source) {
    XH_BitmapPtr copy(XH_CreateDIBSection(source->width, source->height, 32));
    if (!copy) {
        return nullptr;
    }
    const uint16_t bpp = source->bitCount;
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* from = XH_BitmapRow(source, y);
        auto* to = reinterpret_cast<uint32_t*>(XH_BitmapRow(copy.get(), y));
        for (int32_t x = 0; x < source->width; ++x) {
            uint32_t pixel = 0;
            switch (bpp) {
                case 1:
                    pixel = source->colors[XH_DibIndex1(from, x)];
                    break;
                case 4:
                    pixel = source->colors[XH_DibIndex4(from, x)];
                    break;
                case 8:
                    pixel = source->colors[from[x]];
                    break;
                case 16: {
                    const uint32_t w = from[2 * x] | from[2 * x + 1] << 8;
                    pixel = ((w >> 10) & 31) << 19 | ((w >> 5) & 31) << 11 | (w & 31) << 3;
                    break;
                }
                default:  // 24
                    pixel = from[3 * x] | from[3 * x + 1] << 8 | from[3 * x + 2] << 16;
                    break;
            }
            to[x] = pixel & 0x00FFFFFF;
        }
    }
    return copy;
}

}  // namespace

bool XH_GetFinishGeometry(uint32_t sw, uint32_t sh, uint32_t resizeWidth, uint32_t resizeHeight,
                          bool byWidth, XHSTRU_FINISH_GEOMETRY* geometry) {
    if (!geometry || sw == 0 || sh == 0 || (resizeWidth == 0 && resizeHeight == 0)) {
        return false;
    }
    XHSTRU_FINISH_GEOMETRY g;
    int64_t cw = resizeWidth;
    int64_t ch = resizeHeight;
    if (resizeWidth == 0) {
        g.dScale = static_cast<double>(resizeHeight) / sh;
        cw = SideOf(sw * g.dScale);
    } else if (resizeHeight == 0) {
        g.dScale = static_cast<double>(resizeWidth) / sw;
        ch = SideOf(sh * g.dScale);
    } else {
        g.dScale = byWidth ? static_cast<double>(resizeWidth) / sw
                           : static_cast<double>(resizeHeight) / sh;
    }
    if (cw <= 0 || ch <= 0 || cw > INT32_MAX || ch > INT32_MAX) {
        return false;
    }
    g.uiCanvasWidth = static_cast<uint32_t>(cw);
    g.uiCanvasHeight = static_cast<uint32_t>(ch);
    // Both results are at most the canvas side divided by the scale, and at
    // most the source side.
    g.uiExtentWidth = static_cast<uint32_t>(std::min<double>(std::trunc(cw / g.dScale), sw));
    g.uiExtentHeight = static_cast<uint32_t>(std::min<double>(std::trunc(ch / g.dScale), sh));
    // Rounding can reach at most the canvas side; never beyond it.
    g.uiDrawnWidth = static_cast<uint32_t>(
        std::min<double>(std::trunc(g.uiExtentWidth * g.dScale + 0.5), g.uiCanvasWidth));
    g.uiDrawnHeight = static_cast<uint32_t>(
        std::min<double>(std::trunc(g.uiExtentHeight * g.dScale + 0.5), g.uiCanvasHeight));
    g.uiOffsetX = (g.uiCanvasWidth - g.uiDrawnWidth) / 2;
    g.uiOffsetY = (g.uiCanvasHeight - g.uiDrawnHeight) / 2;
    *geometry = g;
    return true;
}

int XH_FillSolidRect(XH_HBITMAP bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                     XH_COLORREF color) {
    if (!XH_IsValidBitmap(bitmap) || (bitmap->bitCount != 32 && bitmap->bitCount != 24)) {
        return 0;
    }
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    const auto right = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, bitmap->width));
    const auto bottom =
        static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, bitmap->height));
    if (left >= right || top >= bottom) {
        return 1;
    }
    const uint8_t red = color & 0xFF;
    const uint8_t green = (color >> 8) & 0xFF;
    const uint8_t blue = (color >> 16) & 0xFF;
    const size_t count = static_cast<size_t>(right - left);
    if (bitmap->bitCount == 32) {
        const uint32_t pixel = blue | green << 8 | red << 16 | 0xFF000000u;
        // Fill the first row, then copy it to the others.
        auto* first = reinterpret_cast<uint32_t*>(XH_BitmapRow(bitmap, top)) + left;
        std::fill_n(first, count, pixel);
        for (int32_t row = top + 1; row < bottom; ++row) {
            std::memcpy(reinterpret_cast<uint32_t*>(XH_BitmapRow(bitmap, row)) + left, first,
                        count * 4);
        }
        return 1;
    }
    for (int32_t row = top; row < bottom; ++row) {
        uint8_t* pixel = XH_BitmapRow(bitmap, row) + static_cast<size_t>(left) * 3;
        for (size_t i = 0; i < count; ++i, pixel += 3) {
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
        }
    }
    return 1;
}

bool XH_FinishingChangesImage(const XHSTRU_SAVE_REQUEST& request) {
    if (request.uiResizeWidth != 0 || request.uiResizeHeight != 0 ||
        (request.lTimestamp >= 1 && request.lTimestamp <= XH_TIMESTAMP_LAYOUTS)) {
        return true;
    }
    const XH_HBITMAP capture = request.pCapture.get();
    return !capture || !IsWholeBitmap(SourceRegion(request), capture);
}

XH_BitmapPtr XHAPI_GetSavedBitmap(XHSTRU_SAVE_REQUEST* request) {
    if (!request) {
        return nullptr;
    }
    const XH_HBITMAP capture = request->pCapture.get();
    if (!capture) {
        return nullptr;
    }
    if (!XH_IsValidBitmap(capture)) {
        XH_Trace("[XGL] XHAPI_GetSavedBitmap: the capture is no usable bitmap.\r\n");
        return nullptr;
    }
    const XHSTRU_RECT region = SourceRegion(*request);
    if (XH_IsRectEmpty(region)) {
        XH_Trace("[XGL] XHAPI_GetSavedBitmap: no page size (%d x %d).\r\n", request->lFullWidth,
                 request->lFullHeight);
        return nullptr;
    }
    const auto sw = static_cast<uint32_t>(int64_t{region.right} - region.left);
    const auto sh = static_cast<uint32_t>(int64_t{region.bottom} - region.top);

    XH_BitmapPtr result;
    uint32_t imageWidth = sw;
    uint32_t imageHeight = sh;
    if (request->uiResizeWidth == 0 && request->uiResizeHeight == 0) {
        result = XH_CopyHBitmap(capture, &region);
        if (!result) {
            return nullptr;
        }
    } else {
        XHSTRU_FINISH_GEOMETRY g;
        if (!XH_GetFinishGeometry(sw, sh, request->uiResizeWidth, request->uiResizeHeight,
                                  request->bIsRatioWidth != 0, &g)) {
            XH_Trace("[XGL] XHAPI_GetSavedBitmap: no canvas for %u x %u at %u x %u.\r\n", sw, sh,
                     request->uiResizeWidth, request->uiResizeHeight);
            return nullptr;
        }
        result.reset(XH_CreateDIBSection(static_cast<int32_t>(g.uiCanvasWidth),
                                         static_cast<int32_t>(g.uiCanvasHeight), 32));
        if (!result) {
            XH_Trace("[XGL] XHAPI_GetSavedBitmap: no memory for a %u x %u canvas.\r\n",
                     g.uiCanvasWidth, g.uiCanvasHeight);
            return nullptr;
        }
        // The scaler reads 32-bit pixels from the top-left of its source; a
        // clipped or differently deep capture is copied into that form first.
        XH_BitmapPtr part;
        XH_HBITMAP source = capture;
        if (!IsWholeBitmap(region, capture)) {
            part = XH_CopyHBitmap(capture, &region);
            source = part.get();
        }
        if (source && source->bitCount != 32) {
            part = ExpandTo32(source);
            source = part.get();
        }
        if (!source) {
            return nullptr;
        }
        XH_FillSolidRect(result.get(), 0, 0, static_cast<int32_t>(g.uiCanvasWidth),
                         static_cast<int32_t>(g.uiCanvasHeight), XH_RGB(255, 255, 255));
        if (g.uiDrawnWidth > 0 && g.uiDrawnHeight > 0 &&
            !XH_ScaleInto(source, static_cast<int32_t>(g.uiExtentWidth),
                          static_cast<int32_t>(g.uiExtentHeight), result.get(),
                          static_cast<int32_t>(g.uiOffsetX), static_cast<int32_t>(g.uiOffsetY),
                          static_cast<int32_t>(g.uiDrawnWidth),
                          static_cast<int32_t>(g.uiDrawnHeight))) {
            return nullptr;
        }
        imageWidth = g.uiCanvasWidth;
        imageHeight = g.uiCanvasHeight;
    }
    if (request->lTimestamp != 0) {
        XH_DrawTimestamp(result.get(), imageWidth, imageHeight, request->lTimestamp);
    }
    request->uiImageWidth = imageWidth;
    request->uiImageHeight = imageHeight;
    return result;
}
