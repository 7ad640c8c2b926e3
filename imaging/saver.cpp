#include "imaging/saver.h"

#include <memory>

#include "app/text.h"
#include "app/trace.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_encoder.h"
#include "imaging/finishing.h"
#include "imaging/gif_encoder.h"
#include "imaging/image_formats.h"
#include "imaging/jpg_encoder.h"
#include "imaging/png_encoder.h"
#include "imaging/tif_encoder.h"
#include "imaging/wmf_encoder.h"

namespace {

// A copy of the bitmap at another depth.
std::unique_ptr<CXGL_DIBSection> Converted(CXGL_Bmp* source, uint16_t bpp) {
    auto copy = std::make_unique<CXGL_DIBSection>();
    copy->ConvertFrom(source, bpp);
    return copy;
}

// Lends the request's capture to the encoders and gives it back on every
// path, exceptions included: when finishing would only copy the page, the
// page is encoded where it is, with no full-size copy.
class CXH_LentCapture {
public:
    explicit CXH_LentCapture(XHSTRU_SAVE_REQUEST* request) : m_pRequest(request) {}
    ~CXH_LentCapture() {
        if (m_pBitmap) {
            m_pRequest->pCapture = m_pBitmap->Detach();
        }
    }
    CXH_LentCapture(const CXH_LentCapture&) = delete;
    CXH_LentCapture& operator=(const CXH_LentCapture&) = delete;

    bool Lend(CXGL_WinBmpEx* bitmap) {
        m_pBitmap = bitmap;
        return bitmap->Adopt(std::move(m_pRequest->pCapture));
    }

private:
    XHSTRU_SAVE_REQUEST* m_pRequest;
    CXGL_WinBmpEx* m_pBitmap = nullptr;
};

// The message of an image library error without its fixed heading and
// line ends, as the reason of a failed save.
std::u16string ReasonOf(const CXGL_TextException& e) {
    std::u16string text = e.GetText();
    const std::u16string_view heading = u"Decording Image Error: \n\n";
    if (text.rfind(heading, 0) == 0) {
        text.erase(0, heading.size());
    }
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

int XHAPI_SaveImage(XHSTRU_SAVE_REQUEST* request) {
    if (!request) {
        return XH_SAVE_NO_CAPTURE;
    }
    request->tcpError.clear();
    if (!request->pCapture) {
        request->tcpError = u"no captured page";
        return XH_SAVE_NO_CAPTURE;
    }
    const uint32_t format = request->uiFormat;

    // The bitmap the encoders read: the finished copy when finishing changes
    // the picture, otherwise the capture itself, lent and given back.
    auto loaded = std::make_unique<CXGL_WinBmpEx>();
    CXH_LentCapture lent(request);
    if (XH_FinishingChangesImage(*request)) {
        XH_BitmapPtr finished = XHAPI_GetSavedBitmap(request);
        if (!finished || !loaded->Adopt(std::move(finished))) {
            request->tcpError = u"the finished image could not be made";
            return XH_SAVE_NO_BITMAP;
        }
    } else {
        if (!lent.Lend(loaded.get())) {
            request->tcpError = u"the captured page could not be used";
            return XH_SAVE_NO_BITMAP;
        }
        request->uiImageWidth = static_cast<uint32_t>(request->lFullWidth);
        request->uiImageHeight = static_cast<uint32_t>(request->lFullHeight);
    }

    int result = XH_SAVE_OK;
    try {
        const uint16_t bpp = loaded->GetBitsPerPixel();
        std::unique_ptr<CXGL_PicEncoder> encoder;
        std::unique_ptr<CXGL_DIBSection> copy;
        CXGL_Bmp* input = loaded.get();
        switch (format) {
            case XH_FORMAT_JPG: {
                auto jpeg = std::make_unique<CXGL_JpgEncoder>();
                jpeg->SetQuality(request->uiJpegQuality);
                encoder = std::move(jpeg);
                if (bpp == 4) {
                    copy = Converted(input, 8);
                } else if (bpp == 24) {
                    copy = Converted(input, 32);
                }
                break;
            }
            case XH_FORMAT_TIF:
                encoder = std::make_unique<CXGL_TifEncoder>();
                if (bpp == 4) {
                    copy = Converted(input, 8);
                } else if (bpp == 16 || bpp == 24) {
                    copy = Converted(input, 32);
                }
                break;
            case XH_FORMAT_BMP:
                encoder = std::make_unique<CXGL_BmpEncoder>();
                break;
            case XH_FORMAT_PNG:
                encoder = std::make_unique<CXGL_PngEncoder>();
                if (bpp != 32) {
                    copy = Converted(input, 32);
                }
                break;
            case XH_FORMAT_GIF:
                encoder = std::make_unique<CXGL_GifEncoder>();
                if (bpp == 16 || bpp == 24) {
                    // The 32-bit step is dropped as soon as the 8-bit copy exists.
                    copy = Converted(Converted(input, 32).get(), 8);
                } else if (bpp == 32) {
                    copy = Converted(input, 8);
                }
                break;
            case XH_FORMAT_WMF:
            case XH_FORMAT_EMF: {
                auto metafile = std::make_unique<CXGL_WmfEncoder>();
                metafile->SetOptions(format == XH_FORMAT_EMF ? 1 : 0, {});
                encoder = std::move(metafile);
                break;
            }
            default:
                request->tcpError = u"no image format";
                return XH_SAVE_UNKNOWN_FORMAT;
        }
        encoder->EncodeToFile(request->tcpSaveFile, copy ? copy.get() : input);
    } catch (const CXGL_TextException& e) {
        XH_Trace("[XGL] saving failed (%d): %s\r\n", e.GetCode(), XH_U8(e.GetText()).c_str());
        request->tcpError = ReasonOf(e);
        result = XH_SAVE_ENCODER_ERROR;
    }
    return result;
}
