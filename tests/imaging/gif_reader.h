// Reads GIF files back with giflib, the independent decoder of the GIF tests.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

struct XHSTRU_DECODED_GIF {
    bool bOk = false;
    std::string tcaError;
    int iScreenWidth = 0;
    int iScreenHeight = 0;
    int iImageCount = 0;
    int iLeft = 0;
    int iTop = 0;
    int iWidth = 0;
    int iHeight = 0;
    bool bInterlaced = false;
    std::vector<uint32_t> uiaColors;  // global colour table, 0xRRGGBB
    std::vector<uint8_t> baIndices;   // the first image, top row first
    bool bHasControl = false;
    GraphicsControlBlock zControl = {};
    std::string tcaComment;
};

inline XHSTRU_DECODED_GIF ReadGif(const std::string& path) {
    XHSTRU_DECODED_GIF out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        out.tcaError = GifErrorString(error);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        out.tcaError = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return out;
    }
    out.iScreenWidth = gif->SWidth;
    out.iScreenHeight = gif->SHeight;
    out.iImageCount = gif->ImageCount;
    if (gif->SColorMap) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            out.uiaColors.push_back(uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue);
        }
    }
    auto readComments = [&out](int count, const ExtensionBlock* blocks) {
        for (int i = 0; i < count; ++i) {
            if (blocks[i].Function == COMMENT_EXT_FUNC_CODE) {
                out.tcaComment.append(reinterpret_cast<const char*>(blocks[i].Bytes),
                                      static_cast<size_t>(blocks[i].ByteCount));
            }
        }
    };
    if (gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        out.iLeft = image.ImageDesc.Left;
        out.iTop = image.ImageDesc.Top;
        out.iWidth = image.ImageDesc.Width;
        out.iHeight = image.ImageDesc.Height;
        out.bInterlaced = image.ImageDesc.Interlace;
        out.baIndices.assign(image.RasterBits,
                             image.RasterBits + static_cast<size_t>(out.iWidth) * out.iHeight);
        out.bHasControl = DGifSavedExtensionToGCB(gif, 0, &out.zControl) == GIF_OK;
        readComments(image.ExtensionBlockCount, image.ExtensionBlocks);
    }
    readComments(gif->ExtensionBlockCount, gif->ExtensionBlocks);
    out.bOk = true;
    DGifCloseFile(gif, &error);
    return out;
}
