/*
 * Shows one picture file as a tile with a title strip, scaled down to fit. Setting the file name
 * drives the work: the image control loads and may shrink the picture, the tile records its size
 * and file facts, and FitPicture places the image inside the frame. The image and title children
 * forward mouse input to the tile, which passes button presses on to the view holding it. A
 * quarter turn of the image posts WM_THUMBFIT, so the tile fits it again later.
 */
#include "components/ThumbNail.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "components/Pcx_unit.h"
#include "components/Targa.h"
#include "components/Thumbview.h"
#include "components/misc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Jpeg.h"

namespace thumbnail_cpp {

constexpr int32_t StripHeight = 15;

// Local date-time text of a file time through the file system's packed
// date-time (two-second steps, years 1980 to 2107); "Unknown" when the time
// cannot be packed.
std::string FileTimeText(const struct timespec& t) {
  const time_t secs = t.tv_sec;
  struct tm local {};
  if (!localtime_r(&secs, &local)) return "Unknown";
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return "Unknown";
  // Seconds are halved to fit five bits, so 37 is stored as 18 and reads back as 36.
  const uint32_t packed = uint32_t(year - 1980) << 25 | uint32_t(local.tm_mon + 1) << 21 | uint32_t(local.tm_mday) << 16 |
                          uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
  return DateTimeToStr(FileDateToDateTime(int32_t(packed)));
}

}  // namespace thumbnail_cpp

// ---------------------------------------------------------------------------
// Children passing mouse input to their tile

template <class Base>
Tthumbnail* TPassesToTile<Base>::Tile() const {
  // Null when the control does not sit directly on a tile; the handlers below then fall back to
  // the base class.
  return dynamic_cast<Tthumbnail*>(this->Parent());
}

// The child's own offset is added so the tile sees its own coordinates: X 5 in a child at Left 20
// arrives as 25.
template <class Base>
void TPassesToTile<Base>::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Tthumbnail* t = Tile())
    t->MouseDown(Button, Shift, X + this->Left(), Y + this->Top());
  else
    Base::MouseDown(Button, Shift, X, Y);
}

template <class Base>
void TPassesToTile<Base>::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (Tthumbnail* t = Tile())
    t->MouseMove(Shift, X + this->Left(), Y + this->Top());
  else
    Base::MouseMove(Shift, X, Y);
}

template <class Base>
void TPassesToTile<Base>::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Tthumbnail* t = Tile())
    t->MouseUp(Button, Shift, X + this->Left(), Y + this->Top());
  else
    Base::MouseUp(Button, Shift, X, Y);
}

template <class Base>
void TPassesToTile<Base>::Click() {
  if (Tthumbnail* t = Tile())
    t->Click();
  else
    Base::Click();
}

template <class Base>
void TPassesToTile<Base>::DblClick() {
  if (Tthumbnail* t = Tile())
    t->DblClick();
  else
    Base::DblClick();
}

// The member bodies are in this unit, so both bases are instantiated here for other units to link.
template class TPassesToTile<TImage>;
template class TPassesToTile<TPanel>;

// ---------------------------------------------------------------------------
// The picture control

TThumbnailStillPicture ThumbnailStillPicture;

tThumbimage::tThumbimage(TComponent* AOwner) : TPassesToTile<TImage>(AOwner) {}

tThumbimage::~tThumbimage() = default;

// Picks the reader by the extension in upper case, not by content. A failing load throws to the
// caller.
void tThumbimage::LoadPicture(const std::string& FileName) {
  const std::string ext = UpperCase(ExtractFileExt(FileName));
  if (ext == ".PCX" || ext == ".TGA") {
    Picture()->SetGraphic(nullptr);
    TBitmap* b = Picture()->Bitmap();
    if (ext == ".PCX")
      LoadPcxFile(FileName, b);
    else
      LoadTgaFile(FileName, b);
  } else {
    Picture()->LoadFromFile(FileName);
  }
  FAngle = AT0;
}

// Picks the smallest JPEG decoding that still covers the fitted size. For 1600 x 1200 fitted to
// 120 x 90, one eighth gives 200 x 150 and is taken; if no step covers the fitted size, full size
// stays.
void tThumbimage::ChooseJpegScale(int32_t W, int32_t H) {
  auto* jpeg = dynamic_cast<TJPEGImage*>(Picture()->Graphic());
  if (!jpeg) return;
  // The full dimensions must be read at full scale; PictureWidth and PictureHeight report them
  // afterwards.
  jpeg->SetScale(jsFullSize);
  FFullWidth = jpeg->Width();
  FFullHeight = jpeg->Height();
  const TPoint f = FitInside(TPoint(FFullWidth, FFullHeight), TPoint(W, H));
  static const struct {
    TJPEGScale Scale;
    int32_t Denominator;
  } steps[] = {{jsEighth, 8}, {jsQuarter, 4}, {jsHalf, 2}};
  for (const auto& s : steps) {
    // The decoder rounds a reduced side up.
    const int32_t w = (FFullWidth + s.Denominator - 1) / s.Denominator;
    const int32_t h = (FFullHeight + s.Denominator - 1) / s.Denominator;
    if (w >= f.X && h >= f.Y) {
      jpeg->SetScale(s.Scale);
      return;
    }
  }
}

// Answers with the full width while a JPEG is held at reduced scale, so layout and the recorded
// size do not depend on the decoding.
int32_t tThumbimage::PictureWidth() const {
  auto* jpeg = dynamic_cast<TJPEGImage*>(Picture()->Graphic());
  return jpeg && jpeg->Scale() != jsFullSize ? FFullWidth : Picture()->Width();
}

int32_t tThumbimage::PictureHeight() const {
  auto* jpeg = dynamic_cast<TJPEGImage*>(Picture()->Graphic());
  return jpeg && jpeg->Scale() != jsFullSize ? FFullHeight : Picture()->Height();
}

// Replaces the graphic with a 24-bit copy at the fitted size. The original pixels are then gone,
// and getting them back takes a reload from the file.
void tThumbimage::Shrink(int32_t W, int32_t H) {
  TGraphic* g = Picture()->Graphic();
  if (!g) return;
  const int32_t pw = PictureWidth(), ph = PictureHeight();
  const TPoint f = FitInside(TPoint(pw, ph), TPoint(W, H));
  if (pw < f.X && ph < f.Y) return;
  TBitmap reduced;
  reduced.SetHandleType(bmDIB);
  reduced.SetPixelFormat(pf24bit);
  reduced.SetSize(f.X, f.Y);
  reduced.Canvas()->StretchDraw(TRect(0, 0, f.X, f.Y), g);
  Picture()->SetGraphic(&reduced);
  Picture()->Bitmap()->Dormant();
  FModified = true;
}

bool tThumbimage::CanModify() const {
  TGraphic* g = Picture()->Graphic();
  return g && !g->Empty() && !dynamic_cast<TMetafile*>(g) && !dynamic_cast<TIcon*>(g);
}

void tThumbimage::SetAngle(Tangle Value) {
  if (!CanModify() || Value == FAngle) return;
  // Adding 4 before the second remainder keeps a backward step positive: from 3 to 0 is -3, which
  // becomes 1.
  const int quarters = ((int(Value) - int(FAngle)) % 4 + 4) % 4;  // clockwise
  if (!Turn(quarters)) return;
  // A quarter turn changes the picture's proportions: the tile fits it anew
  // once the current event is done.
  if (quarters != 2)
    if (Tthumbnail* t = Tile(); t && t->HandleAllocated()) PostMessage(t->Handle(), WM_THUMBFIT, 0, 0);
  // Reached only after a completed turn, so a stopped one leaves FAngle matching the pixels.
  FAngle = Value;
  FModified = Value != AT0;
}

// Works on two 24-bit copies and replaces the picture only at the end, so a stop leaves it
// untouched. For one clockwise quarter, source pixel (0, 0) lands at (h - 1, 0), the top right,
// and the sides swap.
bool tThumbimage::Turn(int Quarters) {
  TGraphic* g = Picture()->Graphic();
  const int32_t w = g->Width(), h = g->Height();
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(w, h);
  source.Canvas()->Draw(0, 0, g);
  TBitmap turned;
  turned.SetPixelFormat(pf24bit);
  if (Quarters == 2)
    turned.SetSize(w, h);
  else
    turned.SetSize(h, w);
  const bool reporting = bool(OnRotate);
  if (!reporting) Screen->SetCursor(crHourGlass);
  TCanvas* from = source.Canvas();
  TCanvas* to = turned.Canvas();
  const double area = double(w) * double(h);
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      const TColor c = from->Pixels(x, y);
      if (Quarters == 1)
        to->SetPixels(h - 1 - y, x, c);
      else if (Quarters == 3)
        to->SetPixels(y, w - 1 - x, c);
      else
        to->SetPixels(w - 1 - x, h - 1 - y, c);
      if (reporting) {
        bool stop = false;
        OnRotate(this, uint8_t(Trunc(double(x) * double(y) / area * 100)), stop);
        if (stop) return false;
      }
    }
  if (!reporting) Screen->SetCursor(crDefault);
  Picture()->SetGraphic(&turned);
  Invalidate();
  return true;
}

// ---------------------------------------------------------------------------
// The tile

Tthumbnail::Tthumbnail(TComponent* AOwner) : TPanel(AOwner) {
  SetCaption("");
  FImage = new tThumbimage(this);
  FImage->SetAutoSize(false);
  FImage->SetAlign(alNone);
  FImage->SetStretch(true);
  FImage->OnProgress = [this](TObject*, TProgressStage Stage, uint8_t, bool, const TRect&, const std::string&) {
    FImageReady = Stage == psEnding;
  };
  FImage->SetParent(this);

  FTitleStrip = new TThumbTitle(this);
  FTitleStrip->SetCaption("");
  FTitleStrip->SetAlign(alTop);
  FTitleStrip->SetHeight(thumbnail_cpp::StripHeight);
  FTitleStrip->SetAlignment(taCenter);
  FTitleStrip->SetColor(clBtnFace);
  FTitleStrip->SetBevelOuter(bvLowered);
  FTitleStrip->SetParent(this);

  FTitleFont = std::make_unique<TFont>();
  FTitleFont->OnChange = [this](TObject*) { FTitleStrip->Font()->Assign(FTitleFont.get()); };

  SetAlign(alNone);
  SetVisible(true);
  SetBevelOuter(bvRaised);
  if (auto* view = dynamic_cast<TTHumbview*>(AOwner))
    SetBounds(10, 10, view->MaxWidth(), view->MaxHeight());
  else
    SetBounds(10, 10, 120, 120);
  FitPicture();
}

// Both handlers capture this tile, so they are detached before its members go.
Tthumbnail::~Tthumbnail() {
  FImage->OnProgress = nullptr;
  FTitleFont->OnChange = nullptr;
}

void Tthumbnail::SetTitle(const std::string& Value) {
  if (Value == FTitle) return;
  FTitle = Value;
  FTitleStrip->SetCaption(Value);
}

void Tthumbnail::SetTitleColor(TColor Value) {
  if (Value == FTitleColor) return;
  FTitleColor = Value;
  FTitleStrip->SetColor(Value);
}

// Values other than T_Up and T_Down hide the strip. The new placement is stored before FitPicture,
// which reads it.
void Tthumbnail::SetTitlePlacement(TTitlePos Value) {
  if (Value == T_Up)
    FTitleStrip->SetAlign(alTop);
  else if (Value == T_Down)
    FTitleStrip->SetAlign(alBottom);
  else
    FTitleStrip->SetVisible(false);
  FTitlePlacement = Value;
  FitPicture();
}

void Tthumbnail::SetShowTitle(bool Value) {
  if (Value == FShowTitle) return;
  FShowTitle = Value;
  FTitleStrip->SetVisible(Value);
}

TPoint Tthumbnail::ReductionBox() const {
  if (auto* view = dynamic_cast<TTHumbview*>(Owner())) return TPoint(view->MaxWidth(), view->MaxHeight());
  return TPoint(FWidth, FHeight);
}

// Turning this on shrinks the picture in place; turning it off reloads the file, because shrinking
// discarded the detail. If that load throws, the property keeps its old value.
void Tthumbnail::SetMinimizeMemory(bool Value) {
  if (FImage->Picture()->Graphic() && Value != FMinimizeMemory) {
    if (Value) {
      const TPoint box = ReductionBox();
      FImage->Shrink(box.X, box.Y);
    } else if (!FFilename.empty()) {
      FImage->LoadPicture(FFilename);
    }
  }
  FMinimizeMemory = Value;
}

// Loads the picture, then settles name and title. A std::exception while loading is not passed on:
// it leaves an empty file name and the title as it was. With Autoload off nothing is read from
// disk.
void Tthumbnail::SetFilename(const std::string& Value) {
  const std::string old = FFilename;
  std::string name;
  if (Value.empty()) {
    name.clear();
  } else if (!Autoload) {
    name = Value;
  } else {
    try {
      name = Value;
      FImage->LoadPicture(Value);
      if (FMinimizeMemory) {
        const TPoint box = ReductionBox();
        // Chosen before Shrink draws the picture, so that drawing decodes at the reduced scale.
        FImage->ChooseJpegScale(box.X, box.Y);
      } else if (auto* jpeg = dynamic_cast<TJPEGImage*>(FImage->Picture()->Graphic())) {
        // Decoded now, so a broken body fails here like any other load.
        jpeg->DIBNeeded();
      }
      if (ThumbnailStillPicture && FImage->Picture()->Graphic()) ThumbnailStillPicture(FImage->Picture()->Graphic());
      // Taken before Shrink, after which the picture would report its reduced size.
      FImageWidth = FImage->PictureWidth();
      FImageHeight = FImage->PictureHeight();
      FTitleResolved = false;
      ReadFileFacts(Value);
      FitPicture();
      FImage->SetVisible(true);
      if (FMinimizeMemory) {
        const TPoint box = ReductionBox();
        FImage->Shrink(box.X, box.Y);
      }
    } catch (const std::exception&) {
      name.clear();
    }
  }
  // The title follows the file only if it was empty or still the old file's name, so a title set
  // by hand survives. After a failed load name differs from Value and the title is left alone.
  if (name == Value && (FTitle.empty() || FTitle == ExtractFileName(old))) SetTitle(ExtractFileName(name));
  FFilename = name;
}

void Tthumbnail::ReadFileFacts(const std::string& FileName) {
  struct statx st {};
  if (statx(AT_FDCWD, ToNativePath(FileName).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return;
  auto text = [](const struct statx_timestamp& t) {
    return thumbnail_cpp::FileTimeText(timespec{time_t(t.tv_sec), long(t.tv_nsec)});
  };
  FileAccessed = text(st.stx_atime);
  FileChanged = text(st.stx_mtime);
  // Not every file system records a creation time; the mask tells whether it was filled in.
  FIleCreated = (st.stx_mask & STATX_BTIME) ? text(st.stx_btime) : "Unknown";
  FileSize = uint32_t(st.stx_size);
}

void Tthumbnail::UpdateClientSize() {
  // A tile too small for its frame has an empty box.
  FClientHeight = uint16_t(std::clamp(FHeight - FTitleStrip->Height() - 8, 0, 65535));
  FClientWidth = uint16_t(std::clamp(FWidth - 2 * BorderWidth() - 8, 0, 65535));
}

// Scales by a whole percentage and centres the image, never enlarging it. A 400 x 300 picture in a
// 112 x 97 box gets 28 and 32.3 percent; the smaller, 28, gives 112 x 84.
void Tthumbnail::FitPicture() {
  if (!FImage || !FTitleStrip) return;
  UpdateClientSize();
  const int32_t pw = FImage->PictureWidth(), ph = FImage->PictureHeight();
  float a = 100, b = 100;
  if (pw > FClientWidth || ph > FClientHeight) {
    a = float(double(FClientWidth) / pw * 100);
    b = float(double(FClientHeight) / ph * 100);
  }
  const uint8_t s = uint8_t(Trunc(std::min(a, b)));
  const int32_t w = Trunc(pw / 100.0 * s);
  const int32_t h = Trunc(s * (ph / 100.0));
  const int32_t left = Trunc(FWidth / 2.0 - w / 2.0);
  // Centred on the tile, then moved half a strip height away from the title.
  int32_t top = FHeight / 2 - h / 2;
  if (FTitlePlacement == T_Up)
    top += FTitleStrip->Height() / 2;
  else if (FTitlePlacement == T_Down)
    top -= FTitleStrip->Height() / 2;
  FImage->SetBounds(left, top, w, h);
}

void Tthumbnail::WndProc(TMessage& Message) {
  if (Message.Msg == WM_THUMBFIT) {
    FitPicture();
    return;
  }
  TPanel::WndProc(Message);
}

void Tthumbnail::Paint() {
  // An OnGetTitle handler has the last word on the title; without one, an empty title becomes the
  // bare file name. SetFilename clears the flag after a load, so this runs again.
  if (!FTitleResolved) {
    std::string t = FTitle;
    if (OnGetTitle) {
      OnGetTitle(this, FFilename, t);
      SetTitle(t);
    } else if (t.empty()) {
      SetTitle(ExtractFileName(FFilename));
    }
    FTitleResolved = true;
  }
  TPanel::Paint();
}

void Tthumbnail::Resize() {
  FitPicture();
  TPanel::Resize();
}

// The strip's bevel is the reverse of the tile's, so both flip together. A parent view gets the
// press in its own coordinates, and the panel's handler is then not called.
void Tthumbnail::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Asbutton && Button == mbLeft) {
    FPressed = true;
    SetBevelOuter(bvLowered);
    FTitleStrip->SetBevelOuter(bvRaised);
  }
  if (auto* view = dynamic_cast<TTHumbview*>(Parent()))
    view->MouseDown(Button, Shift, X + FLeft, Y + FTop);
  else
    TPanel::MouseDown(Button, Shift, X, Y);
}

void Tthumbnail::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (Asbutton && FPressed) {
    // Dragging off the tile shows it released, but FPressed stays set, so coming back shows it
    // pressed again.
    const bool outside = X < 0 || X > FWidth || Y < 0 || Y > FHeight;
    SetBevelOuter(outside ? bvRaised : bvLowered);
    FTitleStrip->SetBevelOuter(outside ? bvLowered : bvRaised);
  }
  TPanel::MouseMove(Shift, X, Y);
}

void Tthumbnail::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Asbutton && Button == mbLeft) {
    // Cleared wherever the button is released, so later moves leave the bevels alone.
    FPressed = false;
    SetBevelOuter(bvRaised);
    FTitleStrip->SetBevelOuter(bvLowered);
  }
  TPanel::MouseUp(Button, Shift, X, Y);
}
