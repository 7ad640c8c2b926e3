// Depth conversion of bitmaps: one pass over the rows through the line
// arrays, straight into the target, with no image-sized buffer in between.
#include <string>

#include "app/text.h"
#include "imaging/bitmap.h"
#include "imaging/image_error.h"
#include "imaging/quantizer.h"

namespace {

class CXGL_LockGuard {
public:
    CXGL_LockGuard(CXGL_Bmp* bitmap, bool read, bool write) : m_pBitmap(bitmap) {
        m_pBitmap->Lock(read, write);
    }
    ~CXGL_LockGuard() { m_pBitmap->Unlock(); }
    CXGL_LockGuard(const CXGL_LockGuard&) = delete;
    CXGL_LockGuard& operator=(const CXGL_LockGuard&) = delete;

private:
    CXGL_Bmp* m_pBitmap;
};

constexpr XHSTRU_RGBQUAD kWhite = {255, 255, 255, 255};
constexpr XHSTRU_RGBQUAD kBlack = {0, 0, 0, 255};

// The four bytes of every index of a palette source.
void ExpandTable(const XHSTRU_RGBQUAD* table, uint16_t bpp, XHSTRU_RGBQUAD* out) {
    const uint32_t count = XH_DibColorCount(bpp);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = XH_DibColor(table, bpp, i);
    }
}

void RowTo32(const uint8_t* src, uint8_t* dst, int32_t width, uint16_t from,
             const XHSTRU_RGBQUAD* colors) {
    auto* out = reinterpret_cast<XHSTRU_RGBQUAD*>(dst);
    switch (from) {
        case 1:
            for (int32_t x = 0; x < width; ++x) {
                out[x] = colors[XH_DibIndex1(src, x)];
            }
            break;
        case 4:
            for (int32_t x = 0; x < width; ++x) {
                out[x] = colors[XH_DibIndex4(src, x)];
            }
            break;
        case 8:
            for (int32_t x = 0; x < width; ++x) {
                out[x] = colors[src[x]];
            }
            break;
        case 16:
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t w = src[2 * x] | (src[2 * x + 1] << 8);
                out[x] = {static_cast<uint8_t>((w & 0x1F) << 3),
                          static_cast<uint8_t>(((w >> 5) & 0x1F) << 3),
                          static_cast<uint8_t>(((w >> 10) & 0x1F) << 3), 255};
            }
            break;
        case 24:
            for (int32_t x = 0; x < width; ++x) {
                out[x] = {src[3 * x], src[3 * x + 1], src[3 * x + 2], 255};
            }
            break;
        default:
            break;
    }
}

void RowTo8(const uint8_t* src, uint8_t* dst, int32_t width, uint16_t from) {
    if (from == 1) {
        for (int32_t x = 0; x < width; ++x) {
            dst[x] = XH_DibIndex1(src, x);
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            dst[x] = XH_DibIndex4(src, x);
        }
    }
}

bool Supported(uint16_t from, uint16_t to) {
    if (to == 32) {
        return XH_IsDibDepth(from);
    }
    return to == 8 && (from == 1 || from == 4 || from == 32);
}

[[noreturn]] void ThrowUnsupported(uint16_t from, uint16_t to) {
    ThrowImageError(XH_IMGERR_CONVERSION,
                    XH_Utf8ToUtf16("Converting " + std::to_string(from) + "-bit pixels to " +
                                   std::to_string(to) + " bits is not supported."));
}

[[noreturn]] void ThrowNoMemory() {
    throw CXGL_TextException(XH_IMGERR_NO_MEMORY, u"Out of memory.");
}

}  // namespace

void CXGL_Bmp::Assign(CXGL_Bmp* source) {
    if (source != this) {
        ConvertFrom(source, 0);
    }
}

void CXGL_Bmp::ConvertFrom(CXGL_Bmp* source, uint16_t bpp) {
    if (!source) {
        return;
    }
    if (source->IsEmpty()) {
        if (source != this) {
            Free();
        }
        return;
    }
    const uint16_t from = source->m_wBPP;
    if (bpp == 0 || bpp == from) {
        if (source != this) {
            Free();
            CopySameDepth(source);
            if (IsEmpty()) {
                ThrowNoMemory();
            }
        }
        return;
    }
    if (!Supported(from, bpp)) {
        ThrowUnsupported(from, bpp);
    }
    if (source == this) {
        // The new image replaces the one it is made from: keep a copy of the
        // old one while converting.
        CXGL_AnyBmp old;
        old.CopySameDepth(this);
        if (old.IsEmpty()) {
            ThrowNoMemory();
        }
        ConvertFrom(&old, bpp);
        return;
    }

    const uint32_t compression = (bpp == 16 || bpp == 32) ? source->m_uiCompression : XH_BI_RGB;
    CreateEx(source->m_iWidth, source->m_iHeight, bpp, bpp == 32 && source->m_bAlpha, compression,
             0, 0);
    if (IsEmpty()) {
        ThrowNoMemory();
    }

    if (from == 32) {
        // 32 to 8 bits: the quantizer chooses the colour table and the indices.
        CXGL_LockGuard readLock(source, true, false);
        CXGL_FilterQuantize quantizer(m_uiPaletteStrategy, static_cast<int32_t>(m_uiDitherMode));
        quantizer.Apply(source, this);
        SetResolution(source->m_uiResolutionX, source->m_uiResolutionY);
        return;
    }

    {
        CXGL_LockGuard writeLock(this, false, true);
        CXGL_LockGuard readLock(source, true, false);
        uint8_t* const* src = source->m_ppLineArray.get();
        uint8_t* const* dst = m_ppLineArray.get();
        if (bpp == 32) {
            XHSTRU_RGBQUAD colors[256];
            if (from == 1 && !source->m_pColorTable) {
                // A set bit is black and a clear bit white, as for a mask.
                colors[0] = kWhite;
                colors[1] = kBlack;
            } else if (from <= 8) {
                ExpandTable(source->m_pColorTable, from, colors);
            }
            for (int32_t y = 0; y < m_iHeight; ++y) {
                RowTo32(src[y], dst[y], m_iWidth, from, colors);
            }
        } else {
            for (int32_t y = 0; y < m_iHeight; ++y) {
                RowTo8(src[y], dst[y], m_iWidth, from);
            }
            if (from == 4) {
                ExpandTable(source->m_pColorTable, 4, m_pColorTable);
            } else if (source->m_pColorTable) {
                for (int i = 0; i < 2; ++i) {
                    m_pColorTable[i] = source->m_pColorTable[i];
                    m_pColorTable[i].rgbReserved = 255;
                }
            } else {
                m_pColorTable[0] = kWhite;
                m_pColorTable[1] = kBlack;
            }
        }
    }
    SetResolution(source->m_uiResolutionX, source->m_uiResolutionY);
}
