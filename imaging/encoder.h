// The encoder framework: every image format is written by a CXGL_PicEncoder.
//
// EncodeToFile sizes a sink from the bitmap, opens it on the output file,
// lets the format write into it (DoEncode) and closes it. Failures are thrown
// as CXGL_TextException.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/data_sink.h"
#include "imaging/image_error.h"
#include "imaging/object.h"

struct tiff;

class CXGL_PicEncoder : public CXGL_Object {
public:
    // Like EncodeToFile, but into memory; returns the encoded bytes.
    virtual std::vector<uint8_t> EncodeToMemory(std::u16string_view fileName, CXGL_Bmp* bitmap);
    // Writes the bitmap into the file, creating or emptying it. Throws code -1
    // when the file cannot be opened or written, and whatever the format
    // throws; the bytes written before an exception stay in the file.
    virtual void EncodeToFile(std::u16string_view fileName, CXGL_Bmp* bitmap);
    virtual void Encode(CXGL_Bmp* bitmap, CXGL_DataSink* sink);
    // The format's writer.
    virtual void DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) = 0;
    // The most bytes EncodeToFile and EncodeToMemory let the format write for
    // the bitmap: GetCapacity of its memory size, unless the format knows
    // better. Called before the output is opened, so a format may refuse a
    // bitmap here (by throwing) without leaving a file behind.
    virtual uint64_t GetOutputCapacity(std::u16string_view fileName, CXGL_Bmp* bitmap);
    // The rows of a TIFF image; only the TIFF encoder has any.
    virtual void WriteStrips(CXGL_Bmp* bitmap, struct tiff* tif);

    // The most bytes an encoding of a bitmap of `memSize` bytes may take: 20 %
    // more than the bitmap, or 4096 bytes more under 20000 bytes; never more
    // than the 32-bit sizes of the file formats can describe.
    static uint64_t GetCapacity(uint64_t memSize);

protected:
    // The code of the exception when the output cannot be opened.
    virtual int32_t GetOpenErrorCode() const { return XH_IMGERR_OPEN; }

private:
    // Traces the start, sizes the output and opens it with `open`, which
    // returns 0 or -1; throws when it cannot be opened.
    void OpenOutput(std::u16string_view fileName, CXGL_Bmp* bitmap,
                    const std::function<int(uint64_t capacity)>& open);
};
