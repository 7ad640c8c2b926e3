#include "imaging/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include "app/text.h"
#include "app/trace.h"
#include "imaging/png_deflate.h"

namespace {

// Everything one image needs, in plain data: it is read inside the
// jump-guarded part, where no C++ object may live.
struct XHSTRU_PNG_JOB {
    png_structp png;
    png_infop info;
    uint8_t* const* ppLines;
    const XHSTRU_RGBQUAD* pColors;
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint16_t wBPP;
    bool bAlpha;
    uint32_t uiResolutionX;
    uint32_t uiResolutionY;
    // The image data is written apart from the library, after the chunks
    // ahead of it.
    bool bOwnImageData;
    // The library's last error message.
    char tcaMessage[512];
};

// libpng's error handler. libpng is C code built without unwind tables, so
// no C++ exception may pass through it: the message is kept and the jump
// lands in XH_PngGuarded, below every frame that owns a C++ object.
void XH_PngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<XHSTRU_PNG_JOB*>(png_get_error_ptr(png));
    std::snprintf(job->tcaMessage, sizeof job->tcaMessage, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void XH_PngWarning(png_structp, png_const_charp message) {
    XH_Trace("Png Enc warning: %s \n", message ? message : "");
}

void XH_PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* encoder = static_cast<CXGL_PngEncoder*>(png_get_io_ptr(png));
    if (!encoder->WriteToSink(data, length)) {
        png_error(png, "Error writting file");
    }
}

void XH_PngFlush(png_structp) {}

// Runs step(job) with the library's jump buffer armed: true when it ran to
// its end, false after a library error. This frame and the step hold nothing
// with a destructor, so the jump skips none.
__attribute__((noinline)) bool XH_PngGuarded(XHSTRU_PNG_JOB* job, void (*step)(XHSTRU_PNG_JOB*)) {
    if (setjmp(png_jmpbuf(job->png)) != 0) {
        return false;
    }
    step(job);
    return true;
}

void XH_PngWriteImage(XHSTRU_PNG_JOB* job) {
    png_structp png = job->png;
    png_infop info = job->info;

    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    if (job->wBPP == 1) {
        bitDepth = 1;
        colorType = PNG_COLOR_TYPE_GRAY;
    } else if (job->wBPP == 8) {
        colorType = PNG_COLOR_TYPE_PALETTE;
    } else if (job->bAlpha) {
        colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    }
    png_set_IHDR(png, info, job->uiWidth, job->uiHeight, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    if (job->wBPP == 8) {
        png_color palette[256];
        for (uint32_t i = 0; i < 256; ++i) {
            const XHSTRU_RGBQUAD entry = XH_DibColor(job->pColors, 8, i);
            palette[i] = {entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
        }
        png_set_PLTE(png, info, palette, 256);
    }

    png_color_8 significant{};
    significant.red = significant.green = significant.blue = static_cast<png_byte>(bitDepth);
    significant.gray = static_cast<png_byte>(bitDepth);
    significant.alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 8 : 0;
    png_set_sBIT(png, info, &significant);

    // The chunk is written even without a resolution, then as 0, 0 and an
    // unknown unit.
    if (job->uiResolutionX != 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(job->uiResolutionX * 39.37),
                     static_cast<png_uint_32>(job->uiResolutionY * 39.37), PNG_RESOLUTION_METER);
    } else {
        png_set_pHYs(png, info, 0, 0, PNG_RESOLUTION_UNKNOWN);
    }
    png_write_info(png, info);
    if (job->bOwnImageData) {
        return;
    }

    if (job->wBPP == 32 && !job->bAlpha) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    // The rows hold blue, green, red.
    png_set_bgr(png);
    // The library only reads the rows; its interface just is not const.
    png_write_image(png, const_cast<png_bytepp>(job->ppLines));
    png_write_end(png, info);
}

// The write and info structures of one image, destroyed on every path.
class CXGL_PngWriteStructs {
public:
    explicit CXGL_PngWriteStructs(XHSTRU_PNG_JOB* job) {
        m_pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, XH_PngError, XH_PngWarning);
        if (m_pPng) {
            m_pInfo = png_create_info_struct(m_pPng);
        }
    }
    ~CXGL_PngWriteStructs() {
        if (m_pPng) {
            png_destroy_write_struct(&m_pPng, m_pInfo ? &m_pInfo : nullptr);
        }
    }
    CXGL_PngWriteStructs(const CXGL_PngWriteStructs&) = delete;
    CXGL_PngWriteStructs& operator=(const CXGL_PngWriteStructs&) = delete;

    png_structp png() const { return m_pPng; }
    png_infop info() const { return m_pInfo; }

private:
    png_structp m_pPng = nullptr;
    png_infop m_pInfo = nullptr;
};

// Lends the sink to the encoder's write callback for one image, and takes it
// back on every way out of DoEncode.
class CXGL_PngSinkLoan {
public:
    CXGL_PngSinkLoan(CXGL_DataSink*& slot, CXGL_DataSink* sink) : m_rSlot(slot) { m_rSlot = sink; }
    ~CXGL_PngSinkLoan() { m_rSlot = nullptr; }
    CXGL_PngSinkLoan(const CXGL_PngSinkLoan&) = delete;
    CXGL_PngSinkLoan& operator=(const CXGL_PngSinkLoan&) = delete;

private:
    CXGL_DataSink*& m_rSlot;
};

}  // namespace

bool CXGL_PngEncoder::WriteToSink(const void* bytes, size_t count) {
    return XH_WriteKeepingFailure(m_pFailure, [&] { m_pSink->Write(count, bytes); });
}

void CXGL_PngEncoder::DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    if (!bitmap || !sink || bitmap->IsEmpty()) {
        return;
    }
    const uint16_t bpp = bitmap->GetBitsPerPixel();
    if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) {
        ThrowImageError(XH_IMGERR_CONVERSION,
                        XH_Utf8ToUtf16("Writing " + std::to_string(bpp) +
                                       "-bit pixels as PNG is not supported."));
    }

    XHSTRU_PNG_JOB job{};
    job.ppLines = bitmap->GetLineArray();
    job.pColors = bitmap->GetColorTable();
    job.uiWidth = static_cast<uint32_t>(bitmap->GetWidth());
    job.uiHeight = static_cast<uint32_t>(bitmap->GetHeight());
    job.wBPP = bpp;
    job.bAlpha = bitmap->HasAlpha() && bpp == 32;
    job.uiResolutionX = bitmap->GetResolutionX();
    job.uiResolutionY = bitmap->GetResolutionY();
    job.bOwnImageData = XH_PngWorthParallel(job.uiWidth, job.uiHeight, bpp);

    CXGL_PngWriteStructs structs(&job);
    if (!structs.png() || !structs.info()) {
        XH_Trace("Png Enc: the library could not make its write structures.\n");
        return;
    }
    job.png = structs.png();
    job.info = structs.info();

    m_pFailure = nullptr;
    CXGL_PngSinkLoan loan(m_pSink, sink);
    png_set_write_fn(job.png, this, XH_PngWrite, XH_PngFlush);

    if (!XH_PngGuarded(&job, XH_PngWriteImage)) {
        if (m_pFailure) {
            std::exception_ptr failure = std::move(m_pFailure);
            m_pFailure = nullptr;
            std::rethrow_exception(failure);
        }
        ThrowImageError(XH_IMGERR_LIBRARY, XH_Utf8ToUtf16(job.tcaMessage));
    }
    if (job.bOwnImageData) {
        // libpng has written the signature and the chunks ahead of the image
        // data straight through to the sink; the rest comes from every core.
        const XHSTRU_PNG_ROWS rows{job.ppLines, job.uiWidth, job.uiHeight, bpp, job.bAlpha};
        XH_PngWriteImageData(
            rows, XHSTRU_PNG_DEFLATE_OPTIONS{},
            [sink](const uint8_t* bytes, size_t count) { sink->Write(count, bytes); });
    }
}
