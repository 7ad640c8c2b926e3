// Windows metafiles (.WMF) and enhanced metafiles (.EMF) holding one bitmap.
//
// The file records the bitmap drawn at (0, 0) at its own size, with its
// palette created, selected and realised before it: the bitmap's own colours
// when it has a colour table, else a halftone palette. The records follow the
// published formats (MS-WMF, MS-EMF):
//
//   EMF: EMR_HEADER (with the description when there is one),
//        EMR_CREATEPALETTE, EMR_SELECTPALETTE, EMR_REALIZEPALETTE,
//        EMR_STRETCHDIBITS, EMR_EOF (carrying the metafile palette)
//   WMF: META_HEADER (no placeable header), META_SETWINDOWORG,
//        META_SETWINDOWEXT, META_CREATEPALETTE, META_SELECTPALETTE,
//        META_REALIZEPALETTE, META_STRETCHDIB, META_EOF
//
// The bitmap goes into the file at its own depth, with its colour table or
// masks, except that 32-bit pixels are written as 24-bit ones (readers take
// the fourth byte for transparency). An empty bitmap gives a metafile with no drawing in it.
//
// The encoder knows the metafile's exact size before it writes a byte: the
// framework's capacity hook gives it, so the sink is opened for exactly the
// file, and a bitmap the format cannot hold is refused before any file
// exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/rect.h"
#include "imaging/encoder.h"

enum : uint32_t {
    XH_METAFILE_WMF = 0,  // Windows metafile
    XH_METAFILE_EMF = 1,  // enhanced metafile
};

// The screen an enhanced metafile's frame is measured against: its size in
// millimetres and in pixels.
struct XHSTRU_SCREEN_METRICS {
    int32_t iHorzSize;  // millimetres
    int32_t iVertSize;
    int32_t iHorzRes;  // pixels
    int32_t iVertRes;
};

// Without a display the reference screen has 96 dots per inch: 1920 x 1440
// pixels on 508 x 381 millimetres, so that a pixel is exactly 25.4 / 96 mm
// both ways.
inline constexpr XHSTRU_SCREEN_METRICS XH_DEFAULT_SCREEN_METRICS = {508, 381, 1920, 1440};

// The screen new encoders measure against: the desktop program sets the
// real one when its window is on a display; until then (and in the batch
// program) it is the reference screen above. Any thread.
void XH_SetScreenMetrics(const XHSTRU_SCREEN_METRICS& metrics);
XHSTRU_SCREEN_METRICS XH_GetScreenMetrics();

// A Windows metafile addresses pixels with signed 16-bit numbers.
inline constexpr int32_t XH_WMF_MAX_SIDE = 32767;

class CXGL_WmfEncoder : public CXGL_PicEncoder {
public:
    // mode: XH_METAFILE_WMF or XH_METAFILE_EMF (any other value is taken as
    // EMF). description: stored in an enhanced metafile; empty for none. It
    // is conventionally "application\0picture\0"; the closing pair of null
    // characters is added when missing.
    void SetOptions(uint32_t mode, std::u16string_view description);
    void SetScreenMetrics(const XHSTRU_SCREEN_METRICS& metrics) { m_zScreen = metrics; }

    // The metafile's exact size. Throws code 4 "Opening file <name> failed."
    // for a bitmap the format cannot hold: a side above 32767 pixels in a
    // Windows metafile, or more than 4 GiB of enhanced metafile.
    uint64_t GetOutputCapacity(std::u16string_view fileName, CXGL_Bmp* bitmap) override;
    // Writes the records. Throws code 4 as above; an output that cannot be
    // opened is code 4 as well.
    void DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) override;

    // The frame of an enhanced metafile of a width x height bitmap, in
    // hundredths of a millimetre: (0, 0) to (HORZSIZE x width x 100 /
    // HORZRES, VERTSIZE x height x 100 / VERTRES), truncated.
    static XHSTRU_RECT GetFrame(const XHSTRU_SCREEN_METRICS& screen, int32_t width, int32_t height);

protected:
    int32_t GetOpenErrorCode() const override { return XH_IMGERR_METAFILE; }

private:
    uint32_t m_uiMode = XH_METAFILE_EMF;
    std::u16string m_tcpDescription;
    XHSTRU_SCREEN_METRICS m_zScreen = XH_GetScreenMetrics();
};
