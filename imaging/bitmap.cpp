#include "imaging/bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/trace.h"

namespace {

// Bytes of the colour table (palette depths) or of the three masks
// (compression 3 at 16 and 32 bits) that follow the info header.
size_t TableOrMaskBytes(uint16_t bpp, uint32_t compression) {
    if (bpp <= 8) {
        return 4u * XH_DibColorCount(bpp);
    }
    if (compression == XH_BI_BITFIELDS && (bpp == 16 || bpp == 32)) {
        return 12;
    }
    return 0;
}

bool ValidShape(int32_t width, int32_t height, uint16_t bpp) {
    return width > 0 && height > 0 && XH_IsDibDepth(bpp);
}

}  // namespace

// ---------------------------------------------------------------- CXGL_Bmp

void CXGL_Bmp::CreateEx(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                        uint32_t compression, uint32_t resolutionX, uint32_t resolutionY) {
    Free();
    Create(width, height, bpp, alpha, compression);
    SetResolution(resolutionX, resolutionY);
}

void CXGL_Bmp::Lock(bool read, bool write) {
    ++m_iLockCount;
    XH_Trace("------>Lock(%d), read=%d, write=%d <------\r\n", m_iLockCount, read ? 1 : 0,
             write ? 1 : 0);
}

void CXGL_Bmp::Unlock() {
    --m_iLockCount;
    XH_Trace("------>Unlock(%d) <------\r\n", m_iLockCount);
}

uint16_t CXGL_Bmp::GetBitsPerPixel() const {
    XH_Trace("[XGL] GetBitsPerPixel() return %d\r\n", m_wBPP);
    return m_wBPP;
}

void CXGL_Bmp::SetResolution(uint32_t resolutionX, uint32_t resolutionY) {
    m_uiResolutionX = resolutionX;
    m_uiResolutionY = resolutionY;
}

void CXGL_Bmp::initLocals(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                          uint32_t compression) {
    m_iWidth = width;
    m_iHeight = height;
    m_wBPP = bpp;
    m_bAlpha = alpha;
    m_uiCompression = compression;
    XH_Trace("[XGL] initLocals() m_wBPP = %d\r\n", m_wBPP);
    InitLineArray();
    if (bpp < 16) {
        SetGrayPalette();
    }
}

void CXGL_Bmp::ResetLocals() {
    m_ppLineArray.reset();
    m_pColorTable = nullptr;
    m_pMasks = nullptr;
    m_iWidth = 0;
    m_iHeight = 0;
    m_wBPP = 0;
    m_bAlpha = false;
    m_uiCompression = XH_BI_RGB;
    m_uiResolutionX = 0;
    m_uiResolutionY = 0;
}

void CXGL_Bmp::BuildLineArray(uint8_t* pixels, bool bottomUp) {
    m_ppLineArray.reset();
    if (!pixels || m_iHeight <= 0) {
        return;
    }
    m_ppLineArray.reset(new (std::nothrow) uint8_t*[static_cast<size_t>(m_iHeight)]);
    if (!m_ppLineArray) {
        return;
    }
    const size_t stride = GetBytesPerLine();
    for (int32_t i = 0; i < m_iHeight; ++i) {
        size_t stored = bottomUp ? static_cast<size_t>(m_iHeight - 1 - i) : static_cast<size_t>(i);
        m_ppLineArray[i] = pixels + stored * stride;
    }
}

void CXGL_Bmp::SetGrayPalette() {
    const uint32_t count = XH_DibColorCount(m_wBPP);
    if (!m_pColorTable || count < 2) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        m_pColorTable[i] = XH_DibColor(nullptr, m_wBPP, i);
    }
}

void CXGL_Bmp::CopyPalette(const XHSTRU_RGBQUAD* table) {
    if (m_pColorTable && table && m_pColorTable != table) {
        std::memcpy(m_pColorTable, table, sizeof(XHSTRU_RGBQUAD) * XH_DibColorCount(m_wBPP));
    }
}

void CXGL_Bmp::CopySameDepth(CXGL_Bmp* source) {
    if (!source || source == this) {
        return;
    }
    Create(source->m_iWidth, source->m_iHeight, source->m_wBPP, source->m_bAlpha,
           source->m_uiCompression);
    if (IsEmpty() || source->IsEmpty()) {
        return;
    }
    source->Lock(true, false);
    Lock(false, true);
    // Only the bytes the pixels occupy: the two rows may be padded differently.
    const size_t bytes = std::min(GetBytesPerLine(), source->GetBytesPerLine());
    for (int32_t y = 0; y < m_iHeight; ++y) {
        std::memcpy(m_ppLineArray[y], source->m_ppLineArray[y], bytes);
    }
    Unlock();
    source->Unlock();
    if (m_wBPP <= 8) {
        CopyPalette(source->m_pColorTable);
    }
    if (m_pMasks && source->m_pMasks) {
        std::memcpy(m_pMasks, source->m_pMasks, 12);
    }
    SetResolution(source->m_uiResolutionX, source->m_uiResolutionY);
}

// ------------------------------------------------------------- CXGL_WinBmp

CXGL_WinBmp::~CXGL_WinBmp() {
    CXGL_WinBmp::Free();
}

uint32_t CXGL_WinBmp::GetBytesPerLine() const {
    return XH_DibBytesPerLine(m_iWidth, m_wBPP);
}

uint64_t CXGL_WinBmp::GetMemSize() const {
    return sizeof(XHSTRU_BITMAPINFOHEADER) + TableOrMaskBytes(m_wBPP, m_uiCompression) +
           static_cast<uint64_t>(m_iHeight) * GetBytesPerLine() + 64;
}

void CXGL_WinBmp::Create(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                         uint32_t compression) {
    Free();
    if (!ValidShape(width, height, bpp)) {
        return;
    }
    const size_t head = sizeof(XHSTRU_BITMAPINFOHEADER) + TableOrMaskBytes(bpp, compression);
    const uint64_t pixels = static_cast<uint64_t>(height) * XH_DibBytesPerLine(width, bpp);
    if (pixels > SIZE_MAX - head) {
        return;
    }
    m_pBlock = XH_AllocZeroed(head + pixels);
    if (!m_pBlock) {
        return;
    }
    m_pHeader = reinterpret_cast<XHSTRU_BITMAPINFOHEADER*>(m_pBlock.get());
    *m_pHeader = XH_DibInfoHeader(width, height, bpp, compression);
    Lock(true, true);
    UpdatePointers();
    initLocals(width, height, bpp, alpha, compression);
    if (IsEmpty()) {
        Free();
    }
}

void CXGL_WinBmp::Free() {
    if (m_iLockCount > 0) {
        Unlock();
    }
    ResetLocals();
    m_pHeader = nullptr;
    m_pPixels = nullptr;
    m_pBlock.reset();
}

void CXGL_WinBmp::InitLineArray() {
    BuildLineArray(m_pPixels, true);
}

void CXGL_WinBmp::UpdatePointers() {
    m_pColorTable = nullptr;
    m_pMasks = nullptr;
    m_pPixels = nullptr;
    if (!m_pHeader) {
        return;
    }
    uint8_t* after = m_pBlock.get() + sizeof(XHSTRU_BITMAPINFOHEADER);
    const uint16_t bpp = m_pHeader->biBitCount;
    if (bpp <= 8) {
        m_pColorTable = reinterpret_cast<XHSTRU_RGBQUAD*>(after);
    } else if (m_pHeader->biCompression == XH_BI_BITFIELDS) {
        m_pMasks = reinterpret_cast<uint32_t*>(after);
    }
    m_pPixels = after + TableOrMaskBytes(bpp, m_pHeader->biCompression);
}

bool CXGL_WinBmp::CreateFromHBitmap(XH_HBITMAP bitmap) {
    if (!XH_IsValidBitmap(bitmap)) {
        XH_Trace("[XGL] CreateFromHBitmap() has no bitmap behind the handle.\r\n");
        return false;
    }
    Free();
    XH_Trace("[XGL] tpBIH->biWidth=%d, tpBIH->biHeight=%d, tpBIH->biBitCount=%d\r\n", bitmap->width,
             bitmap->height, bitmap->bitCount);
    Create(bitmap->width, bitmap->height, bitmap->bitCount, false, XH_BI_RGB);
    if (IsEmpty()) {
        return false;
    }
    if (m_pColorTable) {
        std::memcpy(m_pColorTable, bitmap->colors, 4u * XH_DibColorCount(m_wBPP));
    }
    // Both sides keep the rows bottom-up with the same padding: one block copy.
    std::memcpy(m_pPixels, bitmap->bits,
                static_cast<size_t>(bitmap->height) * bitmap->bytesPerLine);
    return true;
}

// --------------------------------------------------------- CXGL_DIBSection

CXGL_DIBSection::~CXGL_DIBSection() {
    CXGL_DIBSection::Free();
}

void CXGL_DIBSection::Create(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                             uint32_t compression) {
    Free();
    if (!ValidShape(width, height, bpp)) {
        return;
    }
    m_pBlock = XH_AllocZeroed(sizeof(XHSTRU_BITMAPINFOHEADER) + 4u * XH_DibColorCount(bpp));
    if (!m_pBlock) {
        return;
    }
    m_pHeader = reinterpret_cast<XHSTRU_BITMAPINFOHEADER*>(m_pBlock.get());
    *m_pHeader = XH_DibInfoHeader(width, height, bpp, XH_BI_RGB);
    m_hBitmap.reset(XH_CreateDIBSection(width, height, bpp));
    if (!m_hBitmap) {
        Free();
        return;
    }
    Lock(true, true);
    UpdatePointers();
    initLocals(width, height, bpp, alpha, compression);
    if (IsEmpty()) {
        Free();
    }
}

void CXGL_DIBSection::Free() {
    CXGL_WinBmp::Free();
    m_hBitmap.reset();
}

void CXGL_DIBSection::UpdatePointers() {
    m_pColorTable = nullptr;
    m_pMasks = nullptr;
    m_pPixels = m_hBitmap ? m_hBitmap->bits : nullptr;
    if (m_pHeader && m_pHeader->biBitCount <= 8) {
        m_pColorTable =
            reinterpret_cast<XHSTRU_RGBQUAD*>(m_pBlock.get() + sizeof(XHSTRU_BITMAPINFOHEADER));
    }
}

bool CXGL_DIBSection::Adopt(XH_BitmapPtr bitmap) {
    Free();
    if (!XH_IsValidBitmap(bitmap.get())) {
        return false;
    }
    const uint16_t bpp = bitmap->bitCount;
    m_pBlock = XH_AllocZeroed(sizeof(XHSTRU_BITMAPINFOHEADER) + 4u * XH_DibColorCount(bpp));
    if (!m_pBlock) {
        return false;
    }
    m_pHeader = reinterpret_cast<XHSTRU_BITMAPINFOHEADER*>(m_pBlock.get());
    *m_pHeader = XH_DibInfoHeader(bitmap->width, bitmap->height, bpp, XH_BI_RGB);
    m_hBitmap = std::move(bitmap);
    Lock(true, true);
    UpdatePointers();
    initLocals(m_hBitmap->width, m_hBitmap->height, bpp, false, XH_BI_RGB);
    if (IsEmpty()) {
        Free();
        return false;
    }
    if (m_pColorTable) {
        std::memcpy(m_pColorTable, m_hBitmap->colors, 4u * XH_DibColorCount(bpp));
    }
    SetResolution(m_hBitmap->resolutionX, m_hBitmap->resolutionY);
    return true;
}

XH_BitmapPtr CXGL_DIBSection::Detach() {
    if (!m_hBitmap) {
        return nullptr;
    }
    if (m_pColorTable) {
        std::memcpy(m_hBitmap->colors, m_pColorTable, 4u * XH_DibColorCount(m_wBPP));
    }
    m_hBitmap->resolutionX = m_uiResolutionX;
    m_hBitmap->resolutionY = m_uiResolutionY;
    XH_BitmapPtr handle = std::move(m_hBitmap);
    Free();
    return handle;
}

// ------------------------------------------------------------- CXGL_AnyBmp

CXGL_AnyBmp::~CXGL_AnyBmp() {
    CXGL_AnyBmp::Free();
}

uint32_t CXGL_AnyBmp::GetBytesPerLine() const {
    return static_cast<uint32_t>((static_cast<uint64_t>(m_iWidth) * m_wBPP + 7) / 8);
}

uint64_t CXGL_AnyBmp::GetMemSize() const {
    return 60 + 4u * XH_DibColorCount(m_wBPP) +
           static_cast<uint64_t>(m_iHeight) * GetBytesPerLine() + 60;
}

void CXGL_AnyBmp::Create(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                         uint32_t compression) {
    Free();
    if (!ValidShape(width, height, bpp)) {
        return;
    }
    const uint64_t row = (static_cast<uint64_t>(width) * bpp + 7) / 8;
    const uint64_t bytes = row * static_cast<uint64_t>(height);
    if (bytes > SIZE_MAX) {
        return;
    }
    m_pPixels = XH_AllocZeroed(bytes);
    if (bpp <= 8) {
        m_pTable = XH_AllocZeroed(4u * XH_DibColorCount(bpp));
    }
    if (!m_pPixels || (bpp <= 8 && !m_pTable)) {
        Free();
        return;
    }
    m_pColorTable = reinterpret_cast<XHSTRU_RGBQUAD*>(m_pTable.get());
    Lock(true, true);
    initLocals(width, height, bpp, alpha, compression);
    if (IsEmpty()) {
        Free();
    }
}

void CXGL_AnyBmp::Free() {
    if (m_iLockCount > 0) {
        Unlock();
    }
    ResetLocals();
    m_pPixels.reset();
    m_pTable.reset();
}

void CXGL_AnyBmp::InitLineArray() {
    BuildLineArray(m_pPixels.get(), false);
}
