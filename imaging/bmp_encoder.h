// Windows BMP files: a 14-byte file header, the 40-byte info header, the
// colour table of palette images and the rows bottom-up, uncompressed.
// 32-bit images are written as 24-bit files; other depths as they are.
#pragma once

#include "imaging/encoder.h"

class CXGL_BmpEncoder : public CXGL_PicEncoder {
public:
    // Writes nothing for a missing or empty bitmap.
    void DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) override;
};
