// GIF89a files of palette images (1, 4 or 8 bits per pixel).
//
// One image: the bitmap's colour table as the global colour table, a
// graphic control extension, the image data, an optional comment. The image
// data is a run-length code stream rather than real LZW: every code is a
// pixel or a run of one pixel whose table entry any GIF decoder builds by
// itself, so the encoder keeps no string table and its output for a given
// image never changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/encoder.h"

class CXGL_GifEncoder : public CXGL_PicEncoder {
public:
    // The longest comment a single sub-block holds.
    static constexpr size_t kMaxComment = 255;
    // Sides are 16-bit numbers in the file.
    static constexpr int32_t kMaxSide = 65535;

    CXGL_GifEncoder() = default;

    // Writes nothing for a missing sink, or a bitmap that is missing, empty
    // or not a palette image. Throws code 13 for a side longer than
    // kMaxSide, and whatever the sink throws.
    void DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) override;
    // Room for the longest code stream the bitmap can give: noise in a 1-bit
    // or 4-bit image takes several times the bytes of its rows.
    uint64_t GetOutputCapacity(std::u16string_view fileName, CXGL_Bmp* bitmap) override;

    // -1 for none; otherwise the low byte is the transparent colour index.
    void SetTransparentIndex(int32_t index) { m_iTransparentIndex = index; }
    int32_t GetTransparentIndex() const { return m_iTransparentIndex; }
    // Delay time in hundredths of a second (16 bits are written).
    void SetDelay(uint32_t delay) { m_uiDelay = delay; }
    uint32_t GetDelay() const { return m_uiDelay; }
    // Position of the image on the logical screen (16 bits each are written).
    void SetPosition(uint32_t left, uint32_t top) {
        m_uiLeft = left;
        m_uiTop = top;
    }
    uint32_t GetLeft() const { return m_uiLeft; }
    uint32_t GetTop() const { return m_uiTop; }
    // Every mode writes the run-length stream; the value is kept for callers
    // that set it.
    void SetCodeMode(uint32_t mode) { m_uiCodeMode = mode; }
    uint32_t GetCodeMode() const { return m_uiCodeMode; }
    // Disposal method of the graphic control extension (3 bits are written).
    void SetDisposal(uint32_t disposal) { m_uiDisposal = disposal; }
    uint32_t GetDisposal() const { return m_uiDisposal; }
    // 8-bit text written as a comment extension when not empty; cut to
    // kMaxComment bytes.
    void SetComment(std::string_view comment) {
        m_tcpComment.assign(comment.substr(0, kMaxComment));
    }
    const std::string& GetComment() const { return m_tcpComment; }

private:
    // Everything before the image data, and everything after it.
    void WriteHeader(CXGL_Bmp* bitmap, CXGL_FieldOut& out) const;
    void WriteTrailer(CXGL_FieldOut& out) const;
    int32_t m_iTransparentIndex = -1;
    uint32_t m_uiDelay = 0;
    uint32_t m_uiLeft = 0;
    uint32_t m_uiTop = 0;
    uint32_t m_uiCodeMode = 0;
    uint32_t m_uiDisposal = 0;
    std::string m_tcpComment;
};
