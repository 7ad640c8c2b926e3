// Memory for the program's largest blocks: a page's capture (up to 123 MB),
// its screenshot as it arrives (up to 40 MB of text), the rows being saved.
//
// Each 4 KiB page of a fresh block costs a fault when it is first written,
// and on a virtual machine a fault is dear: writing 123 MB of fresh pages
// took 650 ms on one build machine, against 18 ms with 2 MiB pages. Blocks of
// at least XH_LARGE_BLOCK bytes therefore ask the kernel for huge pages,
// where it hands them out on request (transparent huge pages in "madvise"
// mode, the default of Debian's kernels), unless the machine gives its free
// memory back to its host, where fresh huge pages cost more than small ones
// (see large_block.cpp). Elsewhere nothing changes.
#pragma once

#include <chrono>
#include <cstddef>

inline constexpr size_t XH_LARGE_BLOCK = 4u << 20;

// A zero-filled block; nullptr when the memory cannot be had. Free it with
// XH_FreeLargeBlock and the same size. (Named apart from the image library's
// XH_AllocZeroed, whose owning block is freed another way: two functions of
// one name and signature would be one symbol to the linker.)
// The block freed last is kept and handed out again, zeroed, for the next
// request (whole when it is larger, grown when it is smaller): see
// XH_TrimLargeBlocks. With `zeroed` false the caller writes every byte
// itself, and a kept block is handed out as the last user left it.
void* XH_AllocLargeBlock(size_t bytes, bool zeroed = true);
void XH_FreeLargeBlock(void* block, size_t bytes);
// Gives the kept block back to the system when it has been kept at least
// `keptFor` (all of it with 0): for when the program goes idle.
void XH_TrimLargeBlocks(std::chrono::milliseconds keptFor = std::chrono::milliseconds(0));

// Asks for huge pages for a block of at least XH_LARGE_BLOCK bytes that was
// allocated elsewhere (a string, a vector) and has not been written yet.
void XH_AdviseLargeBlock(void* block, size_t bytes);

// The bytes of the blocks XH_AllocLargeBlock has handed out and that are
// not yet freed (the kept block is not counted). The heap's own statistics
// do not see them, so whatever weighs the memory of a step (a test, a
// benchmark) adds them.
size_t XH_LargeBlockBytes();
