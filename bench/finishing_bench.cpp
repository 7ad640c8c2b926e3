// Finishing a capture: scaling a 1920 x 10000 page to a 512-pixel-wide
// thumbnail, beside the reference of one pixman call with the same filter on
// the same pixels into a bare target (no canvas fill, no tiling, no checks).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/finishing.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 10000;
constexpr uint32_t kThumbWidth = 512;

// A painted 32-bit page, made once, held by a save request as a capture is.
XHSTRU_SAVE_REQUEST& Request() {
    static XHSTRU_SAVE_REQUEST* request = [] {
        auto* r = new XHSTRU_SAVE_REQUEST;
        XH_HBITMAP page = XH_CreateDIBSection(kWidth, kHeight, 32);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = XH_BitmapRow(page, y);
            for (int32_t i = 0; i < kWidth * 4; ++i) {
                row[i] = static_cast<uint8_t>(i * 7 + y * 3 + (i >> 5));
            }
        }
        r->pCapture.reset(page);
        r->lFullWidth = kWidth;
        r->lFullHeight = kHeight;
        r->uiResizeWidth = kThumbWidth;
        return r;
    }();
    return *request;
}

void BM_FinishToThumbnail(benchmark::State& state) {
    XHSTRU_SAVE_REQUEST& request = Request();
    for (auto _ : state) {
        XH_BitmapPtr thumb = XHAPI_GetSavedBitmap(&request);
        benchmark::DoNotOptimize(thumb.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_FinishToThumbnail)->Unit(benchmark::kMillisecond);

// Reference: pixman's box-filtered scaling, called directly.
void BM_PixmanDirect(benchmark::State& state) {
    XH_HBITMAP page = Request().pCapture.get();
    const double scale = static_cast<double>(kWidth) / kThumbWidth;
    const int32_t thumbHeight = static_cast<int32_t>(kHeight / scale);
    int count = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale), PIXMAN_KERNEL_BOX,
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(XH_BitmapRow(page, 0)),
        -static_cast<int>(page->bytesPerLine));
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale),
                                pixman_double_to_fixed(scale));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_t* dst =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, kThumbWidth, thumbHeight, nullptr, 0);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kThumbWidth,
                                 thumbHeight);
        benchmark::DoNotOptimize(pixman_image_get_data(dst));
        pixman_image_unref(dst);
    }
    pixman_image_unref(src);
    std::free(params);
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_PixmanDirect)->Unit(benchmark::kMillisecond);

}  // namespace
