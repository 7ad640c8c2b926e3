// The image formats the program writes, in the order of the format setting
// (zImage uiFormat): the one table that output naming, the saver, the batch
// program's options and the options pages read.
#pragma once

#include <cstdint>
#include <string_view>

enum : uint32_t {
    XH_FORMAT_BMP = 0,
    XH_FORMAT_EMF = 1,
    XH_FORMAT_GIF = 2,
    XH_FORMAT_JPG = 3,
    XH_FORMAT_PNG = 4,
    XH_FORMAT_TIF = 5,
    XH_FORMAT_WMF = 6,
    XH_FORMAT_COUNT = 7,
};

struct XHSTRU_IMAGE_FORMAT {
    const char16_t* tcpExtension;  // ".png": the extension new files get
    const char16_t* tcpAlias;      // ".jpeg", ".tiff": another extension; nullptr for none
};

inline constexpr XHSTRU_IMAGE_FORMAT XH_IMAGE_FORMATS[XH_FORMAT_COUNT] = {
    {u".bmp", nullptr}, {u".emf", nullptr},  {u".gif", nullptr}, {u".jpg", u".jpeg"},
    {u".png", nullptr}, {u".tif", u".tiff"}, {u".wmf", nullptr},
};

// The format a file extension (with its dot, any case) names; XH_FORMAT_COUNT
// when it names none.
uint32_t XH_ImageFormatOfExtension(std::u16string_view extension);
// The format the extension of a file's name names (see XH_GetFileExtension).
uint32_t XH_ImageFormatOfFile(std::u16string_view path);
