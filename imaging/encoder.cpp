#include "imaging/encoder.h"

#include <algorithm>

#include "app/text.h"
#include "app/trace.h"

uint64_t CXGL_PicEncoder::GetCapacity(uint64_t memSize) {
    const uint64_t capacity = memSize >= 20000 ? static_cast<uint64_t>(memSize * 1.2)  // trunc
                                               : memSize + 4096;
    return std::min<uint64_t>(capacity, UINT32_MAX);
}

uint64_t CXGL_PicEncoder::GetOutputCapacity(std::u16string_view, CXGL_Bmp* bitmap) {
    return GetCapacity(bitmap ? bitmap->GetMemSize() : 0);
}

void CXGL_PicEncoder::OpenOutput(std::u16string_view fileName, CXGL_Bmp* bitmap,
                                 const std::function<int(uint64_t capacity)>& open) {
    XH_TraceLevel(1, "--- Encoding file %s. ---\n", XH_U8(fileName).c_str());
    if (open(GetOutputCapacity(fileName, bitmap)) != 0) {
        ThrowImageError(GetOpenErrorCode(), XH_OpeningFileFailedText(fileName));
    }
}

std::vector<uint8_t> CXGL_PicEncoder::EncodeToMemory(std::u16string_view fileName,
                                                     CXGL_Bmp* bitmap) {
    CXGL_DataSink sink;
    OpenOutput(fileName, bitmap,
               [&](uint64_t capacity) { return sink.OpenMemory(fileName, capacity); });
    Encode(bitmap, &sink);
    return sink.TakeCopy();
}

void CXGL_PicEncoder::EncodeToFile(std::u16string_view fileName, CXGL_Bmp* bitmap) {
    CXGL_FileSink sink;
    OpenOutput(fileName, bitmap, [&](uint64_t capacity) { return sink.Open(fileName, capacity); });
    Encode(bitmap, &sink);
    sink.Close();
}

void CXGL_PicEncoder::Encode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    DoEncode(bitmap, sink);
}

void CXGL_PicEncoder::WriteStrips(CXGL_Bmp*, struct tiff*) {}
