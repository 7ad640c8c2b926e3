#include "imaging/jpg_encoder.h"

// clang-format off
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "app/text.h"

// The error manager: libjpeg's standard one, whose error exit copies the
// message here and jumps back to the call that armed the jump buffer.
struct XHSTRU_JPEG_ERROR {
    jpeg_error_mgr pub;
    std::jmp_buf jmpBuffer;
    char tcaMessage[JMSG_LENGTH_MAX];
};

namespace {

// Size of the buffer between the library and the sink.
constexpr size_t kOutputBufferBytes = 8192;

// What the destination manager works with; the compressor's client_data
// points here while an image is being written.
struct XHSTRU_JPEG_OUTPUT {
    jpeg_destination_mgr pub{};
    CXGL_DataSink* pSink = nullptr;
    JOCTET* pBuffer = nullptr;
    // The sink's exception, kept until the library has been unwound.
    std::exception_ptr pFailure;
};

// Everything one compression needs, in plain data: it is read inside the
// jump-guarded part, where no C++ object may live.
struct XHSTRU_JPEG_JOB {
    j_compress_ptr cinfo;
    uint8_t* const* ppLines;
    int32_t iWidth;
    int32_t iHeight;
    uint16_t wBPP;
    uint32_t uiQuality;
    bool bOptimize;
    uint32_t uiSmoothing;
    uint32_t uiDensityX;
    uint32_t uiDensityY;
    // Red, green, blue and a filler for each index of a palette bitmap.
    uint8_t iaColors[256][4];
};

// libjpeg's error exit. libjpeg is C code built without unwind tables, so no
// C++ exception may pass through it; the jump lands in XH_JpegGuarded, below
// every frame that owns a C++ object.
void XH_JpegErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<XHSTRU_JPEG_ERROR*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->tcaMessage);
    std::longjmp(error->jmpBuffer, 1);
}

// Runs step(arg) with the error exit armed: true when it ran to its end,
// false when the library gave up (its message is in the error record). This
// frame and the steps hold nothing with a destructor, so the jump skips none.
__attribute__((noinline)) bool XH_JpegGuarded(XHSTRU_JPEG_ERROR* error, void (*step)(void*),
                                              void* arg) {
    if (setjmp(error->jmpBuffer) != 0) {
        return false;
    }
    step(arg);
    return true;
}

// Hands bytes to the sink; false, with the sink's exception kept, when it
// refuses them.
bool XH_JpegSinkWrite(XHSTRU_JPEG_OUTPUT* output, const JOCTET* bytes, size_t count) {
    return XH_WriteKeepingFailure(output->pFailure, [&] { output->pSink->Write(count, bytes); });
}

XHSTRU_JPEG_OUTPUT* Output(j_compress_ptr cinfo) {
    return static_cast<XHSTRU_JPEG_OUTPUT*>(cinfo->client_data);
}

void XH_JpegInitDestination(j_compress_ptr cinfo) {
    XHSTRU_JPEG_OUTPUT* output = Output(cinfo);
    output->pBuffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kOutputBufferBytes * sizeof(JOCTET)));
    output->pub.next_output_byte = output->pBuffer;
    output->pub.free_in_buffer = kOutputBufferBytes;
}

boolean XH_JpegEmptyOutputBuffer(j_compress_ptr cinfo) {
    XHSTRU_JPEG_OUTPUT* output = Output(cinfo);
    if (!XH_JpegSinkWrite(output, output->pBuffer, kOutputBufferBytes)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    output->pub.next_output_byte = output->pBuffer;
    output->pub.free_in_buffer = kOutputBufferBytes;
    return TRUE;
}

void XH_JpegTermDestination(j_compress_ptr cinfo) {
    XHSTRU_JPEG_OUTPUT* output = Output(cinfo);
    const size_t count = kOutputBufferBytes - output->pub.free_in_buffer;
    if (count > 0 && !XH_JpegSinkWrite(output, output->pBuffer, count)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

void XH_JpegCreate(void* arg) {
    jpeg_create_compress(static_cast<j_compress_ptr>(arg));
}

// One row of a palette or 16-bit bitmap as red, green, blue, filler.
void XH_JpegFillRow(const XHSTRU_JPEG_JOB* job, const uint8_t* src, uint8_t* out) {
    const int32_t width = job->iWidth;
    switch (job->wBPP) {
        case 1:
            for (int32_t x = 0; x < width; ++x, out += 4) {
                std::memcpy(out, job->iaColors[XH_DibIndex1(src, x)], 4);
            }
            break;
        case 4:
            for (int32_t x = 0; x < width; ++x, out += 4) {
                std::memcpy(out, job->iaColors[XH_DibIndex4(src, x)], 4);
            }
            break;
        case 8:
            for (int32_t x = 0; x < width; ++x, out += 4) {
                std::memcpy(out, job->iaColors[src[x]], 4);
            }
            break;
        case 16:
            for (int32_t x = 0; x < width; ++x, out += 4) {
                const uint32_t w = src[2 * x] | (uint32_t{src[2 * x + 1]} << 8);
                out[0] = static_cast<uint8_t>((w >> 7) & 0xF8);
                out[1] = static_cast<uint8_t>((w >> 2) & 0xF8);
                out[2] = static_cast<uint8_t>((w << 3) & 0xFF);
                out[3] = 0;
            }
            break;
        default:
            break;
    }
}

// The whole compression of one image, from the parameters to the last byte.
void XH_JpegCompress(void* arg) {
    const auto* job = static_cast<const XHSTRU_JPEG_JOB*>(arg);
    j_compress_ptr cinfo = job->cinfo;

    cinfo->image_width = static_cast<JDIMENSION>(job->iWidth);
    cinfo->image_height = static_cast<JDIMENSION>(job->iHeight);
    // Rows of 32 and 24 bits are handed over as stored (blue, green, red
    // and, for 32 bits, a fourth byte the library skips); the others are
    // expanded into red, green, blue, filler. The compressed data is the
    // same as for three-byte red, green, blue input.
    if (job->wBPP == 32) {
        cinfo->input_components = 4;
        cinfo->in_color_space = JCS_EXT_BGRX;
    } else if (job->wBPP == 24) {
        cinfo->input_components = 3;
        cinfo->in_color_space = JCS_EXT_BGR;
    } else {
        cinfo->input_components = 4;
        cinfo->in_color_space = JCS_EXT_RGBX;
    }
    jpeg_set_defaults(cinfo);

    cinfo->density_unit = 1;  // dots per inch
    cinfo->X_density = static_cast<UINT16>(job->uiDensityX);
    cinfo->Y_density = static_cast<UINT16>(job->uiDensityY);
    cinfo->dct_method = JDCT_FLOAT;
    if (job->uiQuality != 0) {
        jpeg_set_quality(cinfo, static_cast<int>(std::min<uint32_t>(job->uiQuality, 100)), TRUE);
    }
    cinfo->optimize_coding = job->bOptimize ? TRUE : FALSE;
    cinfo->smoothing_factor = static_cast<int>(std::min<uint32_t>(job->uiSmoothing, 100));

    jpeg_start_compress(cinfo, TRUE);
    uint8_t* const* lines = job->ppLines;
    if (job->wBPP == 32 || job->wBPP == 24) {
        // The library only reads the rows; its interface just is not const.
        auto rows = const_cast<JSAMPARRAY>(lines);
        while (cinfo->next_scanline < cinfo->image_height) {
            jpeg_write_scanlines(cinfo, rows + cinfo->next_scanline,
                                 cinfo->image_height - cinfo->next_scanline);
        }
    } else {
        // The row buffer comes from the image pool, which the library frees
        // when the image ends or is aborted.
        auto row = static_cast<JSAMPROW>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, 4 * size_t(job->iWidth)));
        while (cinfo->next_scanline < cinfo->image_height) {
            XH_JpegFillRow(job, lines[cinfo->next_scanline], row);
            jpeg_write_scanlines(cinfo, &row, 1);
        }
    }
    jpeg_finish_compress(cinfo);
}

[[noreturn]] void ThrowJpegError(const XHSTRU_JPEG_ERROR& error) {
    std::u16string message = XH_Utf8ToUtf16(error.tcaMessage);
    message += u"\n";
    ThrowImageError(XH_IMGERR_LIBRARY, message);
}

}  // namespace

CXGL_JpgEncoder::CXGL_JpgEncoder()
    : m_pCompressor(std::make_unique<jpeg_compress_struct>()),
      m_pErrorManager(std::make_unique<XHSTRU_JPEG_ERROR>()) {
    m_pCompressor->err = jpeg_std_error(&m_pErrorManager->pub);
    m_pErrorManager->pub.error_exit = XH_JpegErrorExit;
    m_pErrorManager->tcaMessage[0] = '\0';
    if (!XH_JpegGuarded(m_pErrorManager.get(), XH_JpegCreate, m_pCompressor.get())) {
        // The destructor does not run for a constructor that throws.
        jpeg_destroy_compress(m_pCompressor.get());
        ThrowJpegError(*m_pErrorManager);
    }
}

CXGL_JpgEncoder::~CXGL_JpgEncoder() {
    jpeg_destroy_compress(m_pCompressor.get());
}

void CXGL_JpgEncoder::DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    if (!bitmap || !sink || bitmap->IsEmpty()) {
        return;
    }
    j_compress_ptr cinfo = m_pCompressor.get();

    XHSTRU_JPEG_JOB job{};
    job.cinfo = cinfo;
    job.ppLines = bitmap->GetLineArray();
    job.iWidth = bitmap->GetWidth();
    job.iHeight = bitmap->GetHeight();
    job.wBPP = bitmap->GetBitsPerPixel();
    job.uiQuality = m_uiQuality;
    job.bOptimize = m_bOptimize;
    job.uiSmoothing = m_uiSmoothing;
    const bool overridden = m_uiDensityX != 0 || m_uiDensityY != 0;
    job.uiDensityX = overridden ? m_uiDensityX : bitmap->GetResolutionX();
    job.uiDensityY = overridden ? m_uiDensityY : bitmap->GetResolutionY();
    if (const uint32_t count = XH_DibColorCount(job.wBPP); count > 0) {
        const XHSTRU_RGBQUAD* table = bitmap->GetColorTable();
        for (uint32_t i = 0; i < count; ++i) {
            const XHSTRU_RGBQUAD color = XH_DibColor(table, job.wBPP, i);
            job.iaColors[i][0] = color.rgbRed;
            job.iaColors[i][1] = color.rgbGreen;
            job.iaColors[i][2] = color.rgbBlue;
        }
    }

    XHSTRU_JPEG_OUTPUT output;
    output.pSink = sink;
    output.pub.init_destination = XH_JpegInitDestination;
    output.pub.empty_output_buffer = XH_JpegEmptyOutputBuffer;
    output.pub.term_destination = XH_JpegTermDestination;
    cinfo->dest = &output.pub;
    cinfo->client_data = &output;

    const bool finished = XH_JpegGuarded(m_pErrorManager.get(), XH_JpegCompress, &job);
    if (!finished) {
        jpeg_abort(reinterpret_cast<j_common_ptr>(cinfo));
    }
    cinfo->dest = nullptr;
    cinfo->client_data = nullptr;
    if (!finished) {
        if (output.pFailure) {
            std::rethrow_exception(output.pFailure);
        }
        ThrowJpegError(*m_pErrorManager);
    }
}
