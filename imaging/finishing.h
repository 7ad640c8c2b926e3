// Finishing a capture before it is encoded: copied as it is, or scaled onto
// a white canvas of the size the user chose, then stamped with the date and
// time in the bottom right corner when the user asked for it.
//
// The request's resize sides (uiResizeWidth, uiResizeHeight; 0 = not fixed)
// choose the canvas: with one side fixed the picture keeps its proportions
// and fills the canvas; with both fixed, the side named by bIsRatioWidth
// fills it and the other is cut (the top or left part of the page is kept)
// or centred between white margins.
#pragma once

#include <cstdint>

#include "imaging/bitmap_handle.h"
#include "imaging/save_request.h"

// A colour as 0x00BBGGRR.
using XH_COLORREF = uint32_t;
constexpr XH_COLORREF XH_RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return red | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue) << 16;
}

// Where a scaled capture goes: the canvas, the scale, the part of the source
// that is drawn and the rectangle it is drawn onto.
struct XHSTRU_FINISH_GEOMETRY {
    uint32_t uiCanvasWidth = 0;  // cw, ch
    uint32_t uiCanvasHeight = 0;
    double dScale = 0;           // s
    uint32_t uiExtentWidth = 0;  // ew, eh: the top-left part of the source drawn
    uint32_t uiExtentHeight = 0;
    uint32_t uiDrawnWidth = 0;  // dw, dh: its size on the canvas
    uint32_t uiDrawnHeight = 0;
    uint32_t uiOffsetX = 0;  // ox, oy: where it lands on the canvas
    uint32_t uiOffsetY = 0;
};

// The geometry for a source of sw x sh pixels and the fixed sides W and H
// (resizeWidth, resizeHeight; 0 = not fixed; at least one is fixed). byWidth
// chooses the governing side when both are fixed. ("trunc" converts toward
// zero.)
//   W = 0: ch = H, s = H / sh, cw = trunc(sw s)
//   H = 0: cw = W, s = W / sw, ch = trunc(sh s)
//   both:  cw = W, ch = H, s = W / sw by width, else H / sh
//   ew = min(trunc(cw / s), sw), eh = min(trunc(ch / s), sh)
//   dw = trunc(ew s + 0.5), dh = trunc(eh s + 0.5)
//   ox = (cw - dw) / 2, oy = (ch - dh) / 2, rounded down
// False when a side of the source or of the canvas would be 0, or a canvas
// side would pass INT32_MAX.
bool XH_GetFinishGeometry(uint32_t sw, uint32_t sh, uint32_t resizeWidth, uint32_t resizeHeight,
                          bool byWidth, XHSTRU_FINISH_GEOMETRY* geometry);

// The finished image of the request's capture, owned by the caller, with
// uiImageWidth and uiImageHeight set to its size; nullptr (and the size
// fields as they were) when there is no capture or the image cannot be made.
//
// The source is the part rcClip of the capture, or when rcClip is empty its
// top-left lFullWidth x lFullHeight pixels (the whole capture, as the capture
// step makes it); a part beyond the capture's pixels reads as black. With no
// side fixed the result is an exact copy of the source at its depth; with a
// side fixed it is a 32-bit canvas. The capture itself is never changed.
XH_BitmapPtr XHAPI_GetSavedBitmap(XHSTRU_SAVE_REQUEST* request);

// False when XHAPI_GetSavedBitmap would return an exact copy of the whole
// capture: no side fixed, no timestamp to draw, and the source is the capture
// as it is. A caller may then encode the capture itself and skip the copy;
// the finished size is then lFullWidth x lFullHeight.
bool XH_FinishingChangesImage(const XHSTRU_SAVE_REQUEST& request);

// Fills the rectangle (x, y) to (x + width, y + height), as far as it lies on
// the bitmap, with the colour (a 32-bit pixel's fourth byte becomes 255, as
// the scaler leaves it on the pixels it draws). 1, or 0 for a bitmap that is
// not one of 24 or 32 bits per pixel.
int XH_FillSolidRect(XH_HBITMAP bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                     XH_COLORREF color);
