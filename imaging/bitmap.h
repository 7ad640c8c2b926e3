// The bitmap classes of the image library.
//
// Every raster image is a CXGL_Bmp: 1, 4, 8, 16, 24 or 32 bits per pixel,
// a colour table for the palette depths, and a line array whose entry 0 is
// the top row, whatever the storage behind it. Encoders and conversions reach
// pixels only through the line array.
//
// Pixel formats: 32 bits = blue, green, red, fourth byte (alpha only when the
// alpha flag is set); 24 bits = blue, green, red; 16 bits = a little-endian
// word with 5 bits each of red (bits 10-14), green (5-9) and blue (0-4);
// 8, 4 and 1 bits = colour-table indices, 4-bit pixels high nibble first,
// 1-bit pixels most significant bit first.
//
//   CXGL_Bmp         abstract
//   CXGL_WinBmp      one heap block: info header, colour table or masks,
//                    then the rows bottom-up, each padded to 4 bytes
//   CXGL_DIBSection  header and colour table in a heap block; the pixels
//                    live in a bitmap handle (XH_HBITMAP) it owns
//   CXGL_WinBmpEx    the DIB section the saver loads a capture into
//   CXGL_AnyBmp      rows top-down without padding; scratch images
//
// A bitmap is empty after construction; Create or CreateEx makes it hold an
// image, Free returns it to empty. Bitmaps belong to one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/bitmap_handle.h"
#include "imaging/dib_layout.h"
#include "imaging/heap_block.h"
#include "imaging/object.h"

// Palette strategy of a bitmap made 8-bit from 32-bit pixels: 2 = the fixed
// 256-colour palette, the one every bitmap of the program uses.
inline constexpr uint32_t XH_PALETTE_FIXED = 2;

class CXGL_Bmp : public CXGL_Object {
public:
    CXGL_Bmp() = default;
    CXGL_Bmp(const CXGL_Bmp&) = delete;
    CXGL_Bmp& operator=(const CXGL_Bmp&) = delete;

    // Free, Create, then the resolution in dots per inch.
    virtual void CreateEx(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                          uint32_t compression, uint32_t resolutionX, uint32_t resolutionY);
    // Bytes of one stored row.
    virtual uint32_t GetBytesPerLine() const = 0;
    // Estimate of the memory the image takes; the encoders size their output
    // buffer from it.
    virtual uint64_t GetMemSize() const = 0;
    // Bookkeeping for the trace only: nothing ever waits on a lock.
    virtual void Lock(bool read, bool write);
    virtual void Unlock();
    // Makes the bitmap hold a new image (releasing any old one). Pixels start
    // zero; palette depths get a grey colour table. A side that is not
    // positive, a depth that is not one of the six, or memory that cannot be
    // had leaves the bitmap empty.
    virtual void Create(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                        uint32_t compression) = 0;
    // Releases the image; the bitmap is empty afterwards.
    virtual void Free() = 0;
    virtual void InitLineArray() = 0;

    bool IsEmpty() const { return m_ppLineArray == nullptr; }
    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    uint16_t GetBitsPerPixel() const;
    uint32_t GetCompression() const { return m_uiCompression; }
    bool HasAlpha() const { return m_bAlpha; }
    uint32_t GetResolutionX() const { return m_uiResolutionX; }
    uint32_t GetResolutionY() const { return m_uiResolutionY; }
    void SetResolution(uint32_t resolutionX, uint32_t resolutionY);
    uint32_t GetDitherMode() const { return m_uiDitherMode; }
    void SetDitherMode(uint32_t mode) { m_uiDitherMode = mode; }
    uint32_t GetPaletteStrategy() const { return m_uiPaletteStrategy; }
    void SetPaletteStrategy(uint32_t strategy) { m_uiPaletteStrategy = strategy; }
    int32_t GetLockCount() const { return m_iLockCount; }
    // 2, 16 or 256 entries for 1, 4 and 8 bits; nullptr for the other depths.
    XHSTRU_RGBQUAD* GetColorTable() const { return m_pColorTable; }
    // Red, green and blue masks for compression 3; else nullptr.
    uint32_t* GetMasks() const { return m_pMasks; }
    // One pointer per row, entry 0 the top row; nullptr when empty.
    uint8_t* const* GetLineArray() const { return m_ppLineArray.get(); }

    // Colour table entry i = grey (255 / (n - 1)) * i with fourth byte 255.
    void SetGrayPalette();
    // Copies the 2^bpp entries of `table` into this bitmap's colour table.
    void CopyPalette(const XHSTRU_RGBQUAD* table);
    // Makes this bitmap a copy of `source` at the same depth: pixels row by
    // row, colour table and resolution.
    void CopySameDepth(CXGL_Bmp* source);
    // Makes this bitmap a copy of `source` at `bpp` bits per pixel (0 = the
    // source's own depth). Supported: any depth to 32 bits; 1, 4 and 32 bits
    // to 8 bits (32 through the colour quantizer). Throws CXGL_TextException
    // for any other pair, and when the new image cannot be allocated.
    void ConvertFrom(CXGL_Bmp* source, uint16_t bpp);
    // ConvertFrom at the source's depth; nothing when source is this bitmap.
    void Assign(CXGL_Bmp* source);

protected:
    // Stores the five values, builds the line array and gives palette depths
    // a grey colour table.
    void initLocals(int32_t width, int32_t height, uint16_t bpp, bool alpha, uint32_t compression);
    // Forgets the image description once its storage is gone.
    void ResetLocals();
    // Builds the line array over `pixels`, bottom-up or top-down.
    void BuildLineArray(uint8_t* pixels, bool bottomUp);

    uint32_t m_uiResolutionX = 0;  // dots per inch; 0 = unknown
    uint32_t m_uiResolutionY = 0;
    int32_t m_iLockCount = 0;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    uint16_t m_wBPP = 0;
    uint32_t m_uiCompression = XH_BI_RGB;
    uint32_t m_uiDitherMode = 0;
    uint32_t m_uiPaletteStrategy = XH_PALETTE_FIXED;
    bool m_bAlpha = false;
    uint32_t* m_pMasks = nullptr;
    XHSTRU_RGBQUAD* m_pColorTable = nullptr;
    std::unique_ptr<uint8_t*[]> m_ppLineArray;
};

class CXGL_WinBmp : public CXGL_Bmp {
public:
    CXGL_WinBmp() = default;
    ~CXGL_WinBmp() override;

    uint32_t GetBytesPerLine() const override;
    uint64_t GetMemSize() const override;
    void Create(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                uint32_t compression) override;
    void Free() override;
    void InitLineArray() override;
    // Points the colour table, masks and pixels into the block after the header.
    virtual void UpdatePointers();

    // Loads a copy of the bitmap behind the handle: its size, depth, colour
    // table and pixels; the resolution stays 0 x 0. False, leaving this
    // bitmap as it was, when the handle is bad; false and empty when the
    // copy cannot be allocated.
    bool CreateFromHBitmap(XH_HBITMAP bitmap);

    // The info header, followed in memory by the colour table or masks.
    const XHSTRU_BITMAPINFOHEADER* GetInfoHeader() const { return m_pHeader; }
    // The first stored byte, which belongs to the bottom row.
    uint8_t* GetPixels() const { return m_pPixels; }

protected:
    // Header, colour table or masks, and here also the pixels.
    XH_HeapBlock m_pBlock;
    XHSTRU_BITMAPINFOHEADER* m_pHeader = nullptr;
    uint8_t* m_pPixels = nullptr;
};

class CXGL_DIBSection : public CXGL_WinBmp {
public:
    CXGL_DIBSection() = default;
    ~CXGL_DIBSection() override;

    void Create(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                uint32_t compression) override;
    void Free() override;
    void UpdatePointers() override;

    // Takes over the bitmap behind the handle without copying its pixels:
    // size, depth, colour table and resolution come from the handle. A bad
    // handle, or a header that cannot be allocated, releases the handle and
    // leaves this bitmap empty (false).
    bool Adopt(XH_BitmapPtr bitmap);
    // Gives the pixels back as a handle (with the current colour table and
    // resolution) and leaves this bitmap empty; nullptr when it was empty.
    XH_BitmapPtr Detach();

protected:
    XH_BitmapPtr m_hBitmap;
};

// The bitmap a finished capture is loaded into before it is encoded.
class CXGL_WinBmpEx : public CXGL_DIBSection {
public:
    CXGL_WinBmpEx() = default;
    ~CXGL_WinBmpEx() override = default;
};

// Rows top-down and unpadded in plain heap memory: the scratch image of
// filters.
class CXGL_AnyBmp : public CXGL_Bmp {
public:
    CXGL_AnyBmp() = default;
    ~CXGL_AnyBmp() override;

    uint32_t GetBytesPerLine() const override;
    uint64_t GetMemSize() const override;
    void Create(int32_t width, int32_t height, uint16_t bpp, bool alpha,
                uint32_t compression) override;
    void Free() override;
    void InitLineArray() override;

    // The top row; rows follow each other without padding.
    uint8_t* GetPixels() const { return m_pPixels.get(); }

private:
    XH_HeapBlock m_pPixels;
    XH_HeapBlock m_pTable;
};
