#include "imaging/scaler.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct XH_PixmanImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using XH_PixmanImage = std::unique_ptr<pixman_image_t, XH_PixmanImageDeleter>;

// pixman computes in 16.16 fixed point, so no image it sees may pass 32767
// pixels a side. Large pictures are drawn in tiles of the target, each with
// the part of the source it reads; tiles also keep the work cache-sized. A
// tile never reads more than kMaxSourceSpan source pixels a side.
constexpr int32_t kTile = 2048;
constexpr double kMaxSourceSpan = 16384;

// Target pixels a tile spans along one side, at `scale` source pixels each.
int32_t TileSpan(double scale) {
    return static_cast<int32_t>(std::clamp(kMaxSourceSpan / std::ceil(scale), 1.0, double{kTile}));
}

// A pixman view of the rectangle (left, top, width, height) of a 32-bit
// bitmap, without copying: the rows are bottom-up, so the view starts at its
// top row and steps back through memory.
XH_PixmanImage View(XH_HBITMAP bitmap, int32_t left, int32_t top, int32_t width, int32_t height) {
    uint8_t* first = XH_BitmapRow(bitmap, top) + static_cast<size_t>(left) * 4;
    return XH_PixmanImage(pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height,
                                                   reinterpret_cast<uint32_t*>(first),
                                                   -static_cast<int>(bitmap->bytesPerLine)));
}

}  // namespace

bool XH_ScaleInto(XH_HBITMAP source, int32_t srcWidth, int32_t srcHeight, XH_HBITMAP target,
                  int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!XH_IsValidBitmap(source) || !XH_IsValidBitmap(target) || source->bitCount != 32 ||
        target->bitCount != 32 || srcWidth <= 0 || srcHeight <= 0 || srcWidth > source->width ||
        srcHeight > source->height || width <= 0 || height <= 0) {
        return false;
    }
    // Source pixels per target pixel, each way.
    const double kx = static_cast<double>(srcWidth) / width;
    const double ky = static_cast<double>(srcHeight) / height;

    // The box filter: a target pixel's footprint (kx by ky source pixels)
    // over box-shaped source pixels. 4 subsample bits place the footprint to
    // 1/16 of a source pixel.
    int count = 0;
    std::unique_ptr<pixman_fixed_t, decltype(&std::free)> params(
        pixman_filter_create_separable_convolution(
            &count, pixman_double_to_fixed(kx), pixman_double_to_fixed(ky), PIXMAN_KERNEL_BOX,
            PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4),
        &std::free);
    if (!params) {
        return false;
    }
    // Source pixels a tile reads beyond its own footprint, each side.
    const auto marginX = static_cast<int32_t>(std::ceil(kx)) + 2;
    const auto marginY = static_cast<int32_t>(std::ceil(ky)) + 2;

    // The part of the rectangle on the target.
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    const int32_t right =
        static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, target->width));
    const int32_t bottom =
        static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, target->height));

    const int32_t tileWidth = TileSpan(kx);
    const int32_t tileHeight = TileSpan(ky);
    for (int32_t ty = top; ty < bottom; ty += tileHeight) {
        const int32_t th = std::min(tileHeight, bottom - ty);
        // Rows of the drawn picture this tile covers, and the source rows
        // their footprints reach.
        const int32_t dy = ty - y;
        const int32_t r0 = std::max(0, static_cast<int32_t>(std::floor(dy * ky)) - marginY);
        const int32_t r1 =
            std::min(srcHeight, static_cast<int32_t>(std::ceil((dy + th) * ky)) + marginY);
        for (int32_t tx = left; tx < right; tx += tileWidth) {
            const int32_t tw = std::min(tileWidth, right - tx);
            const int32_t dx = tx - x;
            const int32_t c0 = std::max(0, static_cast<int32_t>(std::floor(dx * kx)) - marginX);
            const int32_t c1 =
                std::min(srcWidth, static_cast<int32_t>(std::ceil((dx + tw) * kx)) + marginX);

            XH_PixmanImage src = View(source, c0, r0, c1 - c0, r1 - r0);
            XH_PixmanImage dst = View(target, tx, ty, tw, th);
            if (!src || !dst) {
                return false;
            }
            // Target pixel (i, j) of the tile samples the source at
            // ((dx + i + 0.5) kx, (dy + j + 0.5) ky), moved into the view.
            pixman_transform_t transform;
            pixman_transform_init_identity(&transform);
            transform.matrix[0][0] = pixman_double_to_fixed(kx);
            transform.matrix[0][2] = pixman_double_to_fixed(dx * kx - c0);
            transform.matrix[1][1] = pixman_double_to_fixed(ky);
            transform.matrix[1][2] = pixman_double_to_fixed(dy * ky - r0);
            if (!pixman_image_set_transform(src.get(), &transform) ||
                !pixman_image_set_filter(src.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION,
                                         params.get(), count)) {
                return false;
            }
            pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
            pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0,
                                     tw, th);
        }
    }
    return true;
}
