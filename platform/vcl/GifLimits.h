#pragma once
// How large a GIF frame a file may ask for: one rule for every GIF reader
// (the picture classes and the image library's filter), checked before
// anything is allocated for the frame. A few bytes of descriptor can claim
// 65535 x 65535 pixels; what the frame's data and the rest of the file can
// describe, and the picture memory limit, bound what is believed.
#include <cstdint>
#include <functional>

class TGraphic;
class TStream;

// Turns an animated GIF picture into a still one that shows its first frame
// wherever it is drawn (any other picture is left alone). The animating GIF
// picture class installs it at start-up; a loader below the picture classes
// that keeps a still copy of a picture calls it first, so that no animation
// is started and played into a picture of the whole screen for that copy.
// Empty until installed.
extern std::function<void(TGraphic* Graphic)> IEGIFShowStill;

// The most pixels Bytes bytes of GIF LZW data can describe (each code at
// least 3 bits, each code at most one more pixel than the one before it,
// up to the 4096-entry table).
int64_t IEGIFMostPixels(int64_t Bytes);

// Frames up to this many pixels are taken on the file's word (their data
// may end early, the rest of the frame keeping index 0); larger ones only as
// far as their own data can reach.
constexpr int64_t IEGIFTrustedPixels = int64_t(1) << 24;

// What one pixel of a decoded frame may take: its colour index and a 32-bit
// bitmap pixel.
constexpr int64_t IEGIFBytesPerPixel = 5;

// Whether a frame of Pixels pixels may be decoded: within the picture memory
// limit, and past IEGIFTrustedPixels no more than its own data can describe
// (OwnDataBytes, asked only then, gives the length of the code size byte and
// the data sub-blocks). A frame without pixels is allowed: nothing is
// allocated for it.
bool IEGIFFrameAllowed(int64_t Pixels, const std::function<int64_t()>& OwnDataBytes);

// Frames of this many pixels in all may be decoded from any file, however
// small: a few bytes can claim many frames of up to IEGIFTrustedPixels each,
// and together they are held to this.
constexpr int64_t IEGIFTrustedTotalPixels = int64_t(1) << 26;

// Whether frames of TotalPixels pixels in all (those decoded so far and the
// next one) may be decoded from a file of FileBytes bytes: up to
// IEGIFTrustedTotalPixels, or 4096 pixels for each byte of the file where
// that is more (more than LZW data can describe), and within the picture
// memory limit at a byte a pixel.
bool IEGIFFramesAllowed(int64_t TotalPixels, int64_t FileBytes);

// The same with the frame's data read from Stream, which stands at the
// frame's code size byte and is left there.
bool IEGIFFrameAllowed(int64_t Pixels, TStream* Stream);

// The picture a GIF's frames play onto, grown frame by frame: the logical
// screen, as long as that is no more than the whole file could describe and
// no more than IEGIFTrustedPixels (a few bytes of header can claim a screen
// of gigabytes while the frames cover a corner). Past that it covers the
// screen only as far as the frames reach, and where even that is too much
// it stays as it is (or, for the first frame, takes the frame's size): what
// falls outside is cut.
struct TIEGIFCanvas {
  int32_t Width = 0, Height = 0;
  // Whether the last step believed the whole screen; area grown only to
  // reach a frame holds no frame yet.
  bool WholeScreen = true;
};

// The canvas after a frame at (Left, Top) of Width x Height on a logical
// screen of ScreenWidth x ScreenHeight, from Canvas (0 x 0 before the first
// frame), for a file of FileBytes bytes.
TIEGIFCanvas IEGIFGrowCanvas(const TIEGIFCanvas& Canvas, int32_t ScreenWidth, int32_t ScreenHeight, int32_t Left,
                             int32_t Top, int32_t Width, int32_t Height, int64_t FileBytes);

// What is kept of a frame once its data is decoded, before it is turned into
// a picture. DataPixels: the pixels the data gave, in its own order (Width
// to a row; rows in interlace order when Interlaced: 0, 8, 16, ..., then 4,
// 12, ..., then 2, 6, ..., then 1, 3, ...). The whole frame is kept when
// the data reached its last row; otherwise what the logical screen shows of
// it: the frame is cut to the screen, and the screen is never cut to a
// frame whose data ended early. A frame the screen shows nothing of keeps
// the rows the data reached (at least its first row). A frame whose data is
// whole is never cut, and a few bytes of data cannot make a frame of
// 65535 x 100 pixels cost more than its screen or its data. The kept part
// starts at the frame's top left corner.
struct TIEGIFFrameSize {
  int32_t Width = 0, Height = 0;
};
TIEGIFFrameSize IEGIFKeptFrame(int32_t ScreenWidth, int32_t ScreenHeight, int32_t Left, int32_t Top, int32_t Width,
                               int32_t Height, int64_t DataPixels, bool Interlaced);

// The length of a frame's data in Stream from its position: the code size
// byte and the sub-blocks up to and with the terminator, or up to the end of
// the stream when the data is cut short. The position is kept.
int64_t IEGIFDataBytes(TStream* Stream);
