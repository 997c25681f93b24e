#pragma once
// VxGIF::TGIFImage: the GIF picture class the main window opens and saves GIF
// files with. It reads GIF 87a and 89a files into a list of frames, keeps each
// frame's compressed raster as read, decodes a frame into a framework bitmap
// when it is first needed, writes frames back (encoding those that only hold a
// bitmap) and draws the active frame. It does not animate.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

struct TIEGIFFrameSize;
namespace giflzw {
struct RasterTarget;
}

namespace VxGIF {

class TGIFImage;

// Palette of a GIF colour table: Count entries of red, green, blue.
struct TGIFPaletteRec {
  int32_t Count = 0;
  uint8_t Colors[256][3] = {};
};

// Colour of a palette entry as a framework colour.
TColor PaletteColor(const TGIFPaletteRec& Table, int32_t Index);
// First index whose entry equals the colour's RGB value; -1 for clNone or none.
int32_t FindPaletteIndex(const TGIFPaletteRec& Table, TColor Color);
// Smallest b from 1 up with 2^b at least Count.
int32_t ColorCountToBits(int32_t Count);
// Bits for 2, 4, ..., 256 colours; anything else fails with the colour-count message.
int32_t BitsForColorCount(int32_t Count);

// Data shared by images that were assigned from one another.
class TGIFData : public TObject {
 public:
  TGIFData();
  void FreeHandle() { Comment->Clear(); }
  std::unique_ptr<TStringList> Comment;
  uint8_t AspectRatio = 0;
  uint8_t BitsPerPixel = 0;
  uint8_t ColorResolution = 0;
  TGIFPaletteRec ColorTable;  // the global colour table
};

// One frame's raster, shared by frames that were assigned from one another.
class TGIFItem : public TObject {
 public:
  void FreeHandle() { RasterData.reset(); }
  // Minimum code size byte, data sub-blocks and terminator, as read or encoded.
  std::unique_ptr<TMemoryStream> RasterData;
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t DescriptorFlags = 0;
  uint8_t BitsPerPixel = 0;
  TGIFPaletteRec ColorTable;
};

enum TExtensionKind : uint8_t { ekGraphicControl = 0, ekPlainText = 1, ekApplication = 2, ekComment = 3 };

class TExtension : public TPersistent {
 public:
  void Assign(TPersistent* Source) override;
  uint8_t Kind = ekGraphicControl;
  std::unique_ptr<TStringList> Data;  // one string per data sub-block
  std::string Header;                 // the fixed part as read (up to 13 bytes)
};

class TGIFFrame : public TPersistent {
 public:
  explicit TGIFFrame(TGIFImage* AOwner);
  ~TGIFFrame() override;
  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;

  TGIFImage* Owner() const { return FOwner; }
  // The decoded picture, made from the raster on first use.
  TBitmap* Bitmap();
  bool HasBitmap() const { return FBitmap != nullptr; }
  int32_t Width();
  int32_t Height();
  void ClearFrame();
  // The raster as a BMP file image (bottom-up rows, the frame's palette).
  std::unique_ptr<TMemoryStream> DecodeToDIB();
  // Lines of the frame's last comment extension; Create makes one when missing.
  TStringList* FrameComment(bool Create);
  void SetFrameComment(TStrings* Lines);
  void DrawFrame(TCanvas* ACanvas, const TRect& ARect, bool ATransparent);

  void EncodeBitmap();
  void EncodeDIB(TMemoryStream* Stream);
  void PrepareGraphicControl();

  std::shared_ptr<TGIFItem> RasterItem;
  std::unique_ptr<std::vector<std::unique_ptr<TExtension>>> Extensions;
  int32_t Left = 0;
  int32_t Top = 0;
  bool Interlaced = false;
  bool Corrupted = false;
  bool Grayscale = false;
  TColor TransparentColor = clNone;
  uint16_t Delay = 0;
  uint8_t Disposal = 0;
  bool LocalColors = false;

 private:
  friend class TGIFImage;
  // Decodes the raster into Target; the part of the frame kept when its
  // data ends early.
  TIEGIFFrameSize DecodeRaster(const giflzw::RasterTarget& Target);
  TGIFImage* FOwner;
  std::unique_ptr<TBitmap> FBitmap;
};

// Progress: Sender, stage (0 starting, 1 running, 2 ending), percentage,
// redraw flag, rectangle and message.
using TProgressEvent =
    std::function<void(TObject* Sender, int Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                       const std::string& Msg)>;

class TGIFImage : public TGraphic {
 public:
  TGIFImage();
  ~TGIFImage() override;

  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  bool Equals(TGraphic* Graphic) override;
  bool Empty() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  HPALETTE Palette() override;
  bool Transparent() const override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;
  virtual int32_t AddFrame(TGraphic* Value);

  // The form-resource property stream: a 4-byte length, then a GIF file.
  void ReadData(TStream* Stream);
  void WriteData(TStream* Stream);

  void Clear();
  int32_t FrameCount() const { return int32_t(FFrames.size()); }
  TGIFFrame* Frames(int32_t Index) const;
  TBitmap* ActiveBitmap();
  void UpdateScreenSize();
  void ReadGIF(int64_t Length, TStream* Stream, bool DecodeFrame0);
  void WriteGIF(TStream* Stream, bool WithLength);
  void EncodeFrames();
  void GIFProgress(int Stage, int Percent, const std::string& Msg);

  std::shared_ptr<TGIFData> ImageData() const { return FData; }
  TGIFData* Data() const { return FData.get(); }

  uint8_t Version = 0;  // 0 none, 1 "87a", 2 "89a"
  int32_t ActiveFrame = -1;
  uint16_t ScreenWidth = 0;
  uint16_t ScreenHeight = 0;
  TColor BackgroundColor = clNone;
  bool LoopAnimation = false;
  uint16_t LoopCount = 1;
  TProgressEvent OnProgress;

 private:
  friend class TGIFFrame;
  void FreeFrames();
  std::shared_ptr<TGIFData> FData;
  std::vector<std::unique_ptr<TGIFFrame>> FFrames;
};

// Whether damaged rasters are accepted (and marked Corrupted) instead of failing.
extern bool TolerateCorruptGIF;
// The clipboard format registered for "GIF Image".
extern TClipboardFormat GIFClipboardFormat;
// Unit start-up: the "GIF Image" clipboard format and the "gif" file format.
// Called by PicturesStartup.
void VxGIFStartup();

}  // namespace VxGIF
