// Turning the browser's screenshot data into the capture bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/bitmap_handle.h"

// Decodes base64 text in place: the bytes are written over the start of the
// same buffer (they are always shorter than the text). Returns the number of
// bytes, or SIZE_MAX when the text is not valid base64.
size_t XH_Base64DecodeInPlace(char* text, size_t size);

// Decodes a PNG image of width x height pixels into a new 32-bit bottom-up
// bitmap, each row decoded straight into its place in the bitmap: blue,
// green, red and a fourth byte of 255 (any transparency is dropped; the page
// is opaque). On success *bitmap receives the bitmap, which the caller owns.
// Returns XH_BROWSER_OK, XH_BROWSER_E_IMAGE for data that is not a usable
// PNG or has another size (checked before any pixel memory is taken), or
// XH_BROWSER_E_MEMORY when the bitmap cannot be had.
int XH_DecodePngToBitmap(const uint8_t* data, size_t size, int32_t width, int32_t height,
                         XH_HBITMAP* bitmap);
