// PNG files through libpng.
//
// 1-bit bitmaps become 1-bit grey images, 8-bit bitmaps palette images,
// 24- and 32-bit bitmaps 8-bit RGB (RGBA when the alpha flag is set). Rows
// go to the library as stored, top row first; libpng itself drops the fourth
// byte of 32-bit pixels and swaps blue and red. Compression is the library's
// default. A large 24- or 32-bit image has its image data filtered and
// compressed on several cores instead (png_deflate.h), with the same filters
// at a faster level, into one standard stream: the chunks and the pixels
// stay the same, the file is a little smaller.
//
// Library errors become CXGL_TextException code 6 with the library's
// message; a write the sink refuses ends the image with the sink's own
// exception (code 11 on overflow, -1 when the disk fails). Warnings are
// traced. When libpng cannot make its structures nothing is written.
#pragma once

#include <cstddef>
#include <exception>

#include "imaging/encoder.h"

class CXGL_PngEncoder : public CXGL_PicEncoder {
public:
    // Writes nothing for a missing or empty bitmap. Throws code 12 for 4- and
    // 16-bit bitmaps, which have no PNG form here (the saver hands PNG 32-bit
    // bitmaps).
    void DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) override;

    // Hands the library's output to the sink; false, keeping the sink's
    // exception, when the sink refuses it.
    bool WriteToSink(const void* bytes, size_t count);

private:
    CXGL_DataSink* m_pSink = nullptr;  // the sink of the image being written; borrowed
    std::exception_ptr m_pFailure;
};
