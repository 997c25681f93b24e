#pragma once
// One tile of the folder thumbnail browser: a raised panel holding a picture
// control and a title strip. Given a file name it loads the picture (PCX and
// TGA through the browser's own readers, every other format through the
// picture registry), records the file's dates and size, fits the picture
// into the tile and shows the file name or a title its owner supplies.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"

enum TTitlePos { T_Up, T_Down, T_None };
enum Tangle { AT0, AT90, AT180, AT270 };
enum TGRF_type { GR_BMP, GR_JPG, GR_WMF, GR_EMF, GR_ICO, GR_GIF, GR_PNG };

using TRotateNotify = std::function<void(TObject* sender, uint8_t percent, bool& brk)>;
using TTitleNotify = std::function<void(TObject* Sender, const std::string& FileName, std::string& ThumbNailTitle)>;

// The private message a picture control posts to its tile after a quarter
// turn: the tile re-fits the picture.
constexpr UINT WM_THUMBFIT = WM_USER + 1;

class Tthumbnail;

// Called with every picture a tile has loaded, before it is measured: the
// picture classes' start-up installs it so that animated pictures show their
// first frame still in a tile (components do not know the picture classes).
using TThumbnailStillPicture = std::function<void(TGraphic* Graphic)>;
extern TThumbnailStillPicture ThumbnailStillPicture;

// A child of a tile that passes its mouse input on to the tile: presses,
// moves and releases with the point moved by the child's own Left and Top,
// clicks and double clicks as the tile's. Without a tile parent it keeps its
// own handling.
template <class Base>
class TPassesToTile : public Base {
 public:
  explicit TPassesToTile(TComponent* AOwner) : Base(AOwner) {}

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Click() override;
  void DblClick() override;
  Tthumbnail* Tile() const;
};

// The picture control of a tile: draws its picture stretched and turns it
// by quarter turns.
class tThumbimage : public TPassesToTile<TImage> {
 public:
  explicit tThumbimage(TComponent* AOwner);
  ~tThumbimage() override;

  // Loads a file by its upper-cased extension: ".PCX" and ".TGA" through the
  // browser's readers into a framework bitmap, anything else through the
  // picture registry. Angle becomes AT0.
  void LoadPicture(const std::string& FileName);
  // A JPEG picture decodes at the strongest DCT reduction (1/2, 1/4, 1/8)
  // that still covers the size the picture fits to in a W x H box; a
  // reduction that would not cover it is not used.
  void ChooseJpegScale(int32_t W, int32_t H);
  // Keeps a reduced copy: the picture fitted inside W x H, as a 24-bit
  // bitmap without device handles. Nothing happens to a picture smaller
  // than that fit both ways.
  void Shrink(int32_t W, int32_t H);
  // The picture's size at full scale (a JPEG decoding at a reduced scale
  // still reports its file's size).
  int32_t PictureWidth() const;
  int32_t PictureHeight() const;

  Tangle Angle() const { return FAngle; }
  void SetAngle(Tangle Value);
  bool Modified() const { return FModified; }
  bool CanModify() const;
  TRotateNotify OnRotate;

 private:
  // Turns the picture; false when the rotate handler stopped it.
  bool Turn(int Quarters);
  Tangle FAngle = AT0;
  bool FModified = false;
  int32_t FFullWidth = 0, FFullHeight = 0;  // a reduced-scale JPEG's file size
};

// The title strip of a tile; it passes mouse input on to its tile.
class TThumbTitle : public TPassesToTile<TPanel> {
 public:
  explicit TThumbTitle(TComponent* AOwner) : TPassesToTile<TPanel>(AOwner) {}
};

class Tthumbnail : public TPanel {
 public:
  explicit Tthumbnail(TComponent* AOwner);
  ~Tthumbnail() override;

  const std::string& Filename() const { return FFilename; }
  // Loads the file (when Autoload); a failed load leaves Filename empty and
  // the title as it was.
  void SetFilename(const std::string& Value);
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value);
  TColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(TColor Value);
  TFont* TitleFont() const { return FTitleFont.get(); }
  void SetTitleFont(TFont* Value) { FTitleFont->Assign(Value); }
  TTitlePos TitlePlacement() const { return FTitlePlacement; }
  void SetTitlePlacement(TTitlePos Value);
  bool ShowTitle() const { return FShowTitle; }
  void SetShowTitle(bool Value);
  bool Asbutton = false;
  bool MinimizeMemory() const { return FMinimizeMemory; }
  void SetMinimizeMemory(bool Value);
  bool Autoload = true;
  bool ImageReady() const { return FImageReady; }
  int32_t ImageWidth() const { return FImageWidth; }
  int32_t ImageHeight() const { return FImageHeight; }
  // The picture box: Width - 2 x BorderWidth - 8 by Height - strip height - 8.
  // Writing either only recomputes the box.
  uint16_t ClientWidth() const { return FClientWidth; }
  uint16_t ClientHeight() const { return FClientHeight; }
  void SetClientWidth(uint16_t) { UpdateClientSize(); }
  void SetClientHeight(uint16_t) { UpdateClientSize(); }
  uint32_t FileSize = 0;
  std::string FIleCreated, FileChanged, FileAccessed;
  TGRF_type StreamFileType = GR_BMP;
  std::string DefaultExtension;
  TTitleNotify OnGetTitle;

  // Fits the picture control into the picture box, centred, never enlarged.
  virtual void FitPicture();

  tThumbimage* Image() const { return FImage; }
  TThumbTitle* TitleStrip() const { return FTitleStrip; }
  void WndProc(TMessage& Message) override;

 protected:
  template <class Base>
  friend class TPassesToTile;
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  void UpdateClientSize();
  // The box a reduced picture is fitted into: the browser's MaxWidth x
  // MaxHeight, else the tile's size.
  TPoint ReductionBox() const;
  void ReadFileFacts(const std::string& FileName);
  tThumbimage* FImage = nullptr;
  TThumbTitle* FTitleStrip = nullptr;
  std::unique_ptr<TFont> FTitleFont;
  std::string FFilename, FTitle;
  TColor FTitleColor = clBtnFace;
  TTitlePos FTitlePlacement = T_Up;
  bool FShowTitle = false;
  bool FMinimizeMemory = true;
  bool FImageReady = false;
  int32_t FImageWidth = 0, FImageHeight = 0;
  uint16_t FClientWidth = 0, FClientHeight = 0;
  bool FPressed = false;
  bool FTitleResolved = false;
};
