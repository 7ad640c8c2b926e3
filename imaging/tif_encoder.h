// TIFF files through libtiff, PackBits-compressed.
//
// libtiff writes through client I/O on the sink (the stream "MemSource"):
// it patches its header and strip offsets after the rows, which the sink
// allows through WriteAt. 1- and 8-bit bitmaps are written as stored (8 bits
// with a colour map), 32-bit bitmaps as RGB triplets; the saver converts
// every other depth before, and the encoder refuses them.
//
// Output that does not fit the sink's capacity is cut there: libtiff is told
// of the short write and the encoding ends with code 11 once libtiff has
// closed. A disk failure of the sink ends it with the sink's exception
// (code -1), any other libtiff error with code 6 and libtiff's message.
#pragma once

#include <cstdint>

#include "imaging/encoder.h"

class CXGL_TifEncoder : public CXGL_PicEncoder {
public:
    CXGL_TifEncoder() = default;

    // Writes nothing for a missing or empty bitmap. Throws code 12 for 4-,
    // 16- and 24-bit bitmaps, which the saver converts before.
    void DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) override;
    // The rows, top row first, one scanline each; for 8 bits the colour map
    // first. Depths other than 1, 8 and 32 get no rows.
    void WriteStrips(CXGL_Bmp* bitmap, struct tiff* tif) override;
    // The tags of the image, before any row is written.
    void SetTags(CXGL_Bmp* bitmap, struct tiff* tif);

    uint16_t GetCompression() const { return m_wCompression; }

private:
    uint16_t m_wCompression = 32773;  // PackBits
};
