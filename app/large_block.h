// Memory for the program's largest blocks: a page's capture (up to 123 MB),
// its screenshot as it arrives (up to 40 MB of text), the rows being saved.
//
// Each 4 KiB page of a fresh block costs a fault when it is first written,
// and on a virtual machine a fault is dear: writing 123 MB of fresh pages
// took 650 ms on our build machine, against 18 ms with 2 MiB pages. Blocks of
// at least XH_LARGE_BLOCK bytes therefore ask the kernel for huge pages,
// where it hands them out on request (transparent huge pages in "madvise"
// mode, the default of Debian's kernels). Elsewhere nothing changes.
#pragma once

#include <cstddef>

inline constexpr size_t XH_LARGE_BLOCK = 4u << 20;

// A zero-filled block; nullptr when the memory cannot be had. Free it with
// XH_FreeZeroed and the same size.
void* XH_AllocZeroed(size_t bytes);
void XH_FreeZeroed(void* block, size_t bytes);

// Asks for huge pages for a block of at least XH_LARGE_BLOCK bytes that was
// allocated elsewhere (a string, a vector) and has not been written yet.
void XH_AdviseLargeBlock(void* block, size_t bytes);
