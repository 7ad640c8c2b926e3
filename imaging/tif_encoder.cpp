#include "imaging/tif_encoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/text.h"
#include "app/trace.h"

namespace {

// The client record of the TIFF stream: libtiff reads and moves a position
// in a block of `capacity` bytes that is the sink.
struct XHSTRU_TIFF_MEMSOURCE {
    CXGL_DataSink* pSink = nullptr;
    uint64_t uiPosition = 0;
    uint64_t uiCapacity = 0;
    uint64_t uiSize = 0;
    const char* tcpMode = "w";
    // A write was cut at the capacity.
    bool bCut = false;
    // The sink's exception, kept until libtiff has returned.
    std::exception_ptr pFailure;
    // libtiff's first error message; empty when it reported none.
    std::string tcpError;
};

XHSTRU_TIFF_MEMSOURCE* Source(thandle_t handle) {
    return static_cast<XHSTRU_TIFF_MEMSOURCE*>(handle);
}

// The stream is write-only.
tmsize_t XH_TifRead(thandle_t, void*, tmsize_t) {
    return 0;
}

// Copies what fits below the capacity. Nothing may be thrown into libtiff's
// C code, so a sink failure is kept and reported as a write of nothing.
tmsize_t XH_TifWrite(thandle_t handle, void* data, tmsize_t size) {
    XHSTRU_TIFF_MEMSOURCE* source = Source(handle);
    if (size <= 0) {
        return 0;
    }
    const uint64_t room =
        source->uiPosition < source->uiCapacity ? source->uiCapacity - source->uiPosition : 0;
    const auto count = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), room));
    if (count < static_cast<uint64_t>(size)) {
        source->bCut = true;
    }
    if (count > 0 && !XH_WriteKeepingFailure(source->pFailure, [&] {
            source->pSink->WriteAt(source->uiPosition, count, data);
        })) {
        return 0;
    }
    source->uiPosition += count;
    source->uiSize = std::max(source->uiSize, source->uiPosition);
    return static_cast<tmsize_t>(count);
}

toff_t XH_TifSeek(thandle_t handle, toff_t offset, int whence) {
    XHSTRU_TIFF_MEMSOURCE* source = Source(handle);
    switch (whence) {
        case SEEK_SET:
            source->uiPosition = offset;
            break;
        case SEEK_CUR:
            source->uiPosition += offset;
            break;
        case SEEK_END:
            source->uiPosition = source->uiSize + offset;
            break;
        default:
            break;
    }
    source->uiSize = std::max(source->uiSize, source->uiPosition);
    return source->uiPosition;
}

// The record belongs to DoEncode, which outlives the TIFF handle.
int XH_TifClose(thandle_t) {
    return 0;
}

toff_t XH_TifSize(thandle_t handle) {
    return Source(handle)->uiSize;
}

int XH_TifMap(thandle_t, void**, toff_t*) {
    return 0;
}

void XH_TifUnmap(thandle_t, void*, toff_t) {}

std::string FormatMessage(const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return module && *module ? std::string(module) + ": " + text : std::string(text);
}

int XH_TifError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    auto* source = static_cast<XHSTRU_TIFF_MEMSOURCE*>(userData);
    try {
        const std::string message = FormatMessage(module, format, args);
        XH_Trace("Tif Enc error: %s \n", message.c_str());
        if (source->tcpError.empty()) {
            source->tcpError = message;
        }
    } catch (...) {
        // Out of memory for the text: the error still counts.
        if (source->tcpError.empty()) {
            source->tcpError = "?";
        }
    }
    return 1;  // handled: libtiff's global handler stays quiet
}

int XH_TifWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
    try {
        XH_Trace("Tif Enc warning: %s \n", FormatMessage(module, format, args).c_str());
    } catch (...) {
        // A warning that cannot be formatted is dropped.
    }
    return 1;
}

struct XH_TifOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct XH_TifCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace

void CXGL_TifEncoder::SetTags(CXGL_Bmp* bitmap, TIFF* tif) {
    const uint16_t bpp = bitmap->GetBitsPerPixel();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bitmap->GetWidth()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap->GetHeight()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bpp <= 8 ? bpp : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, bpp <= 8 ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, m_wCompression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(bitmap->GetResolutionX()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(bitmap->GetResolutionY()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (bpp == 1) {
        const XHSTRU_RGBQUAD* table = bitmap->GetColorTable();
        const bool blackIsZero = table && table[0].rgbRed < table[1].rgbRed &&
                                 table[0].rgbGreen < table[1].rgbGreen &&
                                 table[0].rgbBlue < table[1].rgbBlue;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     blackIsZero ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    } else if (bpp == 8) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    } else if (bpp == 32) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    // Strips of libtiff's default size (about 8 KiB). Without the tag the
    // whole image would be one strip, which libtiff collects in memory
    // before any of it reaches the sink.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
}

void CXGL_TifEncoder::WriteStrips(CXGL_Bmp* bitmap, TIFF* tif) {
    const uint16_t bpp = bitmap->GetBitsPerPixel();
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    uint8_t* const* lines = bitmap->GetLineArray();

    if (bpp == 8) {
        // 8-bit entries scaled to the 16-bit range of the colour map.
        std::vector<uint16_t> map(3 * 256);
        const XHSTRU_RGBQUAD* table = bitmap->GetColorTable();
        for (uint32_t i = 0; i < 256; ++i) {
            const XHSTRU_RGBQUAD entry = XH_DibColor(table, 8, i);
            map[i] = static_cast<uint16_t>(entry.rgbRed * 257);
            map[256 + i] = static_cast<uint16_t>(entry.rgbGreen * 257);
            map[512 + i] = static_cast<uint16_t>(entry.rgbBlue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }

    if (bpp == 1 || bpp == 8) {
        // PackBits only reads the rows it is given.
        for (int32_t y = 0; y < height; ++y) {
            if (TIFFWriteScanline(tif, lines[y], static_cast<uint32_t>(y), 0) < 0) {
                return;
            }
        }
    } else if (bpp == 32) {
        std::vector<uint8_t> row(3 * static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* src = lines[y];
            uint8_t* out = row.data();
            for (int32_t x = 0; x < width; ++x, src += 4, out += 3) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
            }
            if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                return;
            }
        }
    }
}

void CXGL_TifEncoder::DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    if (!bitmap || !sink || bitmap->IsEmpty()) {
        return;
    }
    // Other depths would give a TIFF without pixels; the saver converts
    // them to 8 or 32 bits first.
    const uint16_t bpp = bitmap->GetBitsPerPixel();
    if (bpp != 1 && bpp != 8 && bpp != 32) {
        ThrowImageError(XH_IMGERR_CONVERSION,
                        XH_Utf8ToUtf16("Writing " + std::to_string(bpp) +
                                       "-bit pixels as TIFF is not supported."));
    }

    XHSTRU_TIFF_MEMSOURCE source;
    source.pSink = sink;
    source.uiCapacity = sink->GetCapacity();
    source.uiSize = sink->GetLength();

    std::unique_ptr<TIFFOpenOptions, XH_TifOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) {
        throw CXGL_TextException(XH_IMGERR_NO_MEMORY, u"Out of memory.");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), XH_TifError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), XH_TifWarning, &source);
    {
        std::unique_ptr<TIFF, XH_TifCloser> tif(TIFFClientOpenExt(
            "MemSource", source.tcpMode, &source, XH_TifRead, XH_TifWrite, XH_TifSeek, XH_TifClose,
            XH_TifSize, XH_TifMap, XH_TifUnmap, options.get()));
        if (tif) {
            SetTags(bitmap, tif.get());
            WriteStrips(bitmap, tif.get());
        } else if (source.tcpError.empty()) {
            source.tcpError = "MemSource: cannot open the TIFF stream.";
        }
        // Closing writes the directory.
    }
    if (!source.pFailure && !source.bCut && source.uiSize > sink->GetLength()) {
        // A seek past the end that was never written over still counts.
        static const uint8_t nothing = 0;
        sink->WriteAt(source.uiSize, 0, &nothing);
    }

    if (source.pFailure) {
        std::rethrow_exception(source.pFailure);
    }
    if (source.bCut) {
        throw CXGL_TextException(XH_IMGERR_OVERFLOW, u"Buffer overflow while encoding.\n");
    }
    if (!source.tcpError.empty()) {
        ThrowImageError(XH_IMGERR_LIBRARY, XH_Utf8ToUtf16(source.tcpError));
    }
}
