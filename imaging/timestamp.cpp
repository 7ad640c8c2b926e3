#include "imaging/timestamp.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "app/text.h"
#include "app/trace.h"

namespace {

constexpr int32_t kCellHeight = 12;       // pixels, ascent plus descent
constexpr int32_t kRightMargin = 10;      // from the text's right edge to the border
constexpr int32_t kBottomMargin = 2;      // from the text's bottom to the border
constexpr uint8_t kRed[3] = {0, 0, 255};  // blue, green, red

std::atomic<XH_LocalTimeSource> g_localTimeSource{nullptr};

std::tm LocalNow() {
    if (XH_LocalTimeSource source = g_localTimeSource.load()) {
        return source();
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The font file "Arial" resolves to, found once per process. fontconfig runs
// on a configuration of our own that is released again, so nothing of it
// stays shared between the threads that draw.
struct XHSTRU_FONT_FILE {
    std::string tcpPath;  // empty when no font was found
    int iIndex = 0;
};

XHSTRU_FONT_FILE FindFontFile() {
    XHSTRU_FONT_FILE found;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        return found;
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Arial"));
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                found.tcpPath = reinterpret_cast<const char*>(file);
                FcPatternGetInteger(match, FC_INDEX, 0, &found.iIndex);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    XH_Trace("[XGL] Timestamp font: %s\r\n",
             found.tcpPath.empty() ? "(none)" : found.tcpPath.c_str());
    return found;
}

const XHSTRU_FONT_FILE& TimestampFontFile() {
    static const XHSTRU_FONT_FILE file = FindFontFile();
    return file;
}

struct XH_FtLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct XH_FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using XH_FtLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, XH_FtLibraryDeleter>;
using XH_FtFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, XH_FtFaceDeleter>;

// Sizes the face so that its cell (ascent plus descent, the font's Windows
// metrics where it has them) is kCellHeight pixels, and returns the ascent
// and descent in whole pixels.
bool SizeFace(FT_Face face, int32_t* ascent, int32_t* descent) {
    long ascentUnits = face->ascender;
    long descentUnits = -face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    const long cell = ascentUnits + descentUnits;
    if (cell <= 0 || face->units_per_EM == 0) {
        return false;
    }
    const FT_F26Dot6 em = (kCellHeight * 64L * face->units_per_EM + cell / 2) / cell;
    if (FT_Set_Char_Size(face, 0, em, 72, 72) != 0) {
        return false;
    }
    const FT_Fixed scale = face->size->metrics.y_scale;
    *ascent = static_cast<int32_t>((FT_MulFix(ascentUnits, scale) + 32) >> 6);
    *descent = static_cast<int32_t>((FT_MulFix(descentUnits, scale) + 32) >> 6);
    return true;
}

// Lays the glyph's coverage over the bitmap in the text colour, inside the
// clip box [left, right) x [top, bottom).
void BlendGlyph(XH_HBITMAP bitmap, const FT_Bitmap& glyph, int32_t x, int32_t y, int32_t left,
                int32_t top, int32_t right, int32_t bottom) {
    if (glyph.pixel_mode != FT_PIXEL_MODE_GRAY || glyph.num_grays != 256) {
        return;
    }
    const int32_t bytesPerPixel = bitmap->bitCount / 8;
    const auto rows = static_cast<int32_t>(glyph.rows);
    const auto columns = static_cast<int32_t>(glyph.width);
    for (int32_t r = std::max(0, top - y); r < rows && y + r < bottom; ++r) {
        const uint8_t* coverage = glyph.pitch >= 0 ? glyph.buffer + r * glyph.pitch
                                                   : glyph.buffer + (rows - 1 - r) * -glyph.pitch;
        uint8_t* row = XH_BitmapRow(bitmap, y + r);
        for (int32_t c = std::max(0, left - x); c < columns && x + c < right; ++c) {
            const int a = coverage[c];
            if (a == 0) {
                continue;
            }
            uint8_t* pixel = row + static_cast<size_t>(x + c) * bytesPerPixel;
            for (int i = 0; i < 3; ++i) {
                pixel[i] = static_cast<uint8_t>(pixel[i] + ((kRed[i] - pixel[i]) * a + 127) / 255);
            }
        }
    }
}

}  // namespace

void XH_SetLocalTimeSource(XH_LocalTimeSource source) {
    g_localTimeSource.store(source);
}

char16_t* XH_GetTimestampText(char16_t* buffer, size_t capacity, int32_t layout) {
    if (!buffer) {
        return nullptr;
    }
    std::fill_n(buffer, capacity, u'\0');
    const char* format = nullptr;
    switch (layout) {
        case 1:
            format = "%02d/%02d/%4d %02d:%02d:%02d";
            break;
        case 2:
            format = "%02d-%02d-%4d %02d:%02d:%02d";
            break;
        case 3:
            format = "%4d-%02d-%02d %02d:%02d:%02d";
            break;
        default:
            return nullptr;
    }
    const std::tm now = LocalNow();
    const int year = now.tm_year + 1900;
    const int month = now.tm_mon + 1;
    const int day = now.tm_mday;
    char text[64];
    if (layout == 1) {
        std::snprintf(text, sizeof text, format, month, day, year, now.tm_hour, now.tm_min,
                      now.tm_sec);
    } else if (layout == 2) {
        std::snprintf(text, sizeof text, format, day, month, year, now.tm_hour, now.tm_min,
                      now.tm_sec);
    } else {
        std::snprintf(text, sizeof text, format, year, month, day, now.tm_hour, now.tm_min,
                      now.tm_sec);
    }
    XH_StrCopy(buffer, capacity, XH_Utf8ToUtf16(text));
    return buffer;
}

void XH_DrawTimestamp(XH_HBITMAP bitmap, uint32_t width, uint32_t height, int32_t layout) {
    char16_t text[64];
    if (!XH_GetTimestampText(text, 64, layout)) {
        return;
    }
    if (!XH_IsValidBitmap(bitmap) || (bitmap->bitCount != 32 && bitmap->bitCount != 24)) {
        XH_Trace("[XGL] XH_DrawTimestamp: no 24- or 32-bit image to draw on.\r\n");
        return;
    }
    const XHSTRU_FONT_FILE& file = TimestampFontFile();
    if (file.tcpPath.empty()) {
        return;
    }
    // A library and face of this call's own: calls on other threads share
    // nothing with it.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        XH_Trace("[XGL] XH_DrawTimestamp: FreeType cannot start.\r\n");
        return;
    }
    XH_FtLibrary libraryOwner(library);
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.tcpPath.c_str(), file.iIndex, &face) != 0) {
        XH_Trace("[XGL] XH_DrawTimestamp: cannot open %s.\r\n", file.tcpPath.c_str());
        return;
    }
    XH_FtFace faceOwner(face);
    int32_t ascent = 0;
    int32_t descent = 0;
    if (!SizeFace(face, &ascent, &descent)) {
        return;
    }

    // Measure the single line: the advances of its characters and the cell.
    const size_t length = XH_StrLen(text);
    FT_Pos advance = 0;
    for (size_t i = 0; i < length; ++i) {
        if (FT_Load_Char(face, text[i], FT_LOAD_DEFAULT) == 0) {
            advance += face->glyph->advance.x;
        }
    }
    const int64_t textWidth = (advance + 32) >> 6;
    const int64_t textHeight = ascent + descent;

    // The text's box, and the part of it on the bitmap; the text is clipped
    // to its box as a single line drawn into a rectangle is.
    const int64_t boxLeft = int64_t{width} - textWidth - kRightMargin;
    const int64_t boxTop = int64_t{height} - textHeight - kBottomMargin;
    const int64_t boxRight = int64_t{width} - kRightMargin;
    const int64_t boxBottom = int64_t{height} - kBottomMargin;
    const auto left = static_cast<int32_t>(std::max<int64_t>(boxLeft, 0));
    const auto top = static_cast<int32_t>(std::max<int64_t>(boxTop, 0));
    const auto right = static_cast<int32_t>(std::min<int64_t>(boxRight, bitmap->width));
    const auto bottom = static_cast<int32_t>(std::min<int64_t>(boxBottom, bitmap->height));
    if (left >= right || top >= bottom) {
        return;
    }
    int64_t pen = boxLeft;
    const int64_t baseline = boxTop + ascent;
    for (size_t i = 0; i < length; ++i) {
        if (FT_Load_Char(face, text[i], FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot glyph = face->glyph;
        const int64_t x = pen + glyph->bitmap_left;
        const int64_t y = baseline - glyph->bitmap_top;
        if (x > INT32_MIN && x < INT32_MAX && y > INT32_MIN && y < INT32_MAX) {
            BlendGlyph(bitmap, glyph->bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y),
                       left, top, right, bottom);
        }
        pen += (glyph->advance.x + 32) >> 6;
    }
}
