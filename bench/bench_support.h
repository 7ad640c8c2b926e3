// What the benchmarks share: the page they measure, a folder for their
// output files, and a measure of peak memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/bitmap.h"

// The measured page: a 1920 x 10000 page-like 32-bit picture (a header bar,
// columns of text-like strokes, flat panels, photograph-like regions and
// coloured bands), or the PNG file named by PAGELOOM_BENCH_PAGE (a real
// capture), read straight into the rows. Made once per program.
CXGL_DIBSection& XH_BenchPage();
// "synthetic" or the file's name, for the summary.
std::string XH_BenchPageName();

// Reads a PNG file into a 32-bit bitmap, straight into its rows; false when
// it cannot.
bool XH_BenchLoadPng(const char* path, CXGL_DIBSection& page);

// The PNG file named by the environment variable `variable` (a real
// capture), or else the synthetic page at width x height; a file that
// cannot be read ends the program.
void XH_BenchLoadPage(const char* variable, int32_t width, int32_t height, CXGL_DIBSection& page);

// Paints the synthetic page into a 32-bit bitmap of any size.
void XH_PaintSyntheticPage(CXGL_Bmp& page);

// The reference PNG encoding: libpng called directly, the plain documented
// way, with its default compression and filters, 8-bit RGB from the 32-bit
// rows (libpng drops the fourth byte and swaps to RGB itself), with the same
// sBIT and pHYs chunks as our encoder writes.
void XH_WritePngWithLibpng(const std::string& path, CXGL_Bmp& page);

// A path for an output file with this extension, in a folder of the run's
// own that is removed when the program ends.
std::string XH_BenchOutputPath(const char* extension);

// CPU seconds of all the process's threads so far.
double XH_BenchCpuSeconds();

// How much more heap memory the process holds at its peak during one call
// of op than before it, in MiB.
double XH_PeakGrowthMiB(const std::function<void()>& op);
