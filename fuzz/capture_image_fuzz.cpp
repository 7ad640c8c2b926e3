// Decodes arbitrary bytes as the base64 screenshot text the browser sends,
// then as PNG into a capture bitmap of the size of the seeds (5 x 3): either
// that bitmap or an error, never a crash or a leak.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/browser/browser_result.h"
#include "engine/browser/capture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t decoded = XH_Base64DecodeInPlace(text.data(), text.size());
    if (decoded == SIZE_MAX) {
        // Not base64: try the bytes as PNG directly, so the fuzzer reaches
        // the decoder from both sides.
        text.assign(reinterpret_cast<const char*>(data), size);
        decoded = size;
    }
    if (decoded > text.size()) {
        std::abort();
    }
    XH_HBITMAP bitmap = nullptr;
    int result =
        XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(text.data()), decoded, 5, 3, &bitmap);
    if ((result == XH_BROWSER_OK) != (bitmap != nullptr)) {
        std::abort();
    }
    if (bitmap && (bitmap->bitCount != 32 || bitmap->width != 5 || bitmap->height != 3)) {
        std::abort();
    }
    XH_DeleteBitmap(bitmap);
    return 0;
}
