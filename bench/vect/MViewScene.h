#pragma once
// What the thumbnail view benchmark's sources share: the folder case's
// sizes, its photographs and our view's stored thumbnails.
#include <cstdint>
#include <string>
#include <vector>

namespace mview_scene {

constexpr int kFiles = 200, kW = 2400, kH = 1600, kThumb = 100, kColumns = 20;

const std::vector<std::string>& FolderPhotographs();

// Our stored thumbnail of folder file i as RGB rows (the folder is loaded
// into the view first when it is not yet).
std::vector<uint8_t> StoredThumbnailRGB(int i, int& w, int& h);

// ImageMagick's side (mview_magick.cpp): its start-up and like-output check;
// returns the start-up's words for the setup line.
std::string AddMagickChecks();

// The median, 95th and 99th percentiles and the largest of some times.
struct TimeFigures {
  double Median = 0, P95 = 0, P99 = 0, Max = 0;
};
TimeFigures FiguresOf(const std::vector<double>& Times);

}  // namespace mview_scene

class TIEBitmap;

namespace vect_cairo {
struct Shape;
// The vector view's cases against cairo (vect_cairo_bench.cpp), registered by
// main, and their picture's size for the setup line.
void AddCairoCases();
std::string CairoSetup();
// Their 1,000-object scene and their photograph put into a 6000 x 4000
// 24-bit image.
const std::vector<Shape>& CairoScene();
void PutPhotoInto(TIEBitmap* Image);
// Dragging selected objects through the mouse (vect_drag_bench.cpp); false
// when the objects did not move.
bool DragFigures();
// Typing into a memo edited in place against pango-cairo
// (memo_typing_bench.cpp): the timed case and its check, registered by main,
// and the per-keystroke figures printed after the timed cases (false when
// the keystrokes did not reach the memo).
void AddMemoTypingCases();
bool MemoTypingFigures();
}  // namespace vect_cairo
