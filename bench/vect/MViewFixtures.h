#pragma once
// The thumbnail view benchmarks' fixtures, made once and kept in the
// temporary folder: photographs as JPEG files (quality 90) and a long
// document as a multi-page TIFF.
#include <string>
#include <vector>

namespace mview_fixtures {

// Count JPEG photographs of W x H, each its own picture.
const std::vector<std::string>& Photographs(int Count, int W, int H);

// A TIFF of Pages grey pages of 827 x 1169 (an A4 page at 100 dpi),
// deflated, made through libtiff; page k carries its number as a pattern.
const std::string& DocumentTiff(int Pages);

// The largest resident size the process had so far, in megabytes.
double PeakResidentMB();

}  // namespace mview_fixtures
