// Zero-filled heap blocks owned through std::unique_ptr.
//
// calloc hands large blocks out as fresh zero pages, so a page-sized bitmap
// or output buffer costs nothing until it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct XH_FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using XH_HeapBlock = std::unique_ptr<uint8_t, XH_FreeDeleter>;

// A zero-filled block of `bytes` bytes (at least one), or nullptr when the
// memory cannot be had.
inline XH_HeapBlock XH_AllocZeroed(size_t bytes) {
    return XH_HeapBlock(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
}
