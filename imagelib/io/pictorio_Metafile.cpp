// The component's metafile import: a WMF or EMF drawn into the work bitmap.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

namespace pictorio_metafile_cpp {

// The largest side of an imported metafile, in pixels.
constexpr int32_t kMaxSide = 16000;

// Pixels the metafile leaves alone keep this colour (red 3, green 2, blue 1).
constexpr TColor kKeyColor = 0x010203;

// Pictures of up to kWholeBytes are drawn in one piece; larger ones in
// bands of about kBandBytes, at most kMostBands of them (each band plays
// every record again, twice with the alpha channel), so that the picture
// is held once and never beside a second one of its size.
constexpr int64_t kWholeBytes = int64_t(16) << 20;
constexpr int64_t kBandBytes = int64_t(8) << 20;
constexpr int32_t kMostBands = 64;

// Rows of the picture for each band: all of them for a small picture or a
// metafile whose records read rows beyond a band (a flood fill).
int32_t BandRows(TMetafile* Metafile, int32_t Width, int32_t Height) {
  const int64_t rowBytes = IEBitmapRowLen(Width, 24, 32);
  size_t records = 0;
  if (rowBytes * Height <= kWholeBytes || !Metafile->DrawsInBands(records)) return Height;
  const int64_t rows = std::max<int64_t>(kBandBytes / rowBytes, (Height + kMostBands - 1) / kMostBands);
  return int32_t(std::clamp<int64_t>(rows, 1, Height));
}

// A top-down 24-bit DIB section of Width x Rows on a memory DC, on which the
// metafile's rows are drawn a band at a time.
class TBand {
 public:
  TBand(int32_t Width, int32_t Rows) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = Width;
    bmi.bmiHeader.biHeight = -Rows;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    fDC = CreateCompatibleDC(HDC{});
    void* bits = nullptr;
    fBitmap = CreateDIBSection(fDC, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!fDC || !fBitmap || !bits) {
      Release();
      throw EOutOfMemory("Not enough memory to draw the metafile: " + std::to_string(Width) + " x " +
                         std::to_string(Rows) + " pixels");
    }
    fOld = SelectObject(fDC, fBitmap);
    fBits = static_cast<uint8_t*>(bits);
    fRowLen = IEBitmapRowLen(Width, 24, 32);
    fWidth = Width;
    fCanvas.SetHandle(fDC);
  }
  ~TBand() { Release(); }
  TBand(const TBand&) = delete;
  TBand& operator=(const TBand&) = delete;

  // Rows Top .. Bottom - 1 of Metafile drawn over Fill on a picture of
  // Height rows, into the band's first rows.
  void Draw(TMetafile* Metafile, TColor Fill, int32_t Height, int32_t Top, int32_t Bottom) {
    fCanvas.Brush()->SetStyle(bsSolid);
    fCanvas.Brush()->SetColor(Fill);
    fCanvas.FillRect(TRect(0, 0, fWidth, Bottom - Top));
    Metafile->DrawRows(&fCanvas, TRect(0, 0, fWidth, Height), Height, Top, Bottom, 0);
  }
  const uint8_t* Row(int32_t Row) const { return fBits + int64_t(Row) * fRowLen; }
  int32_t RowLen() const { return fRowLen; }

 private:
  void Release() {
    fCanvas.SetHandle(HDC{});
    if (fDC && fOld) SelectObject(fDC, fOld);
    if (fBitmap) DeleteObject(fBitmap);
    if (fDC) DeleteDC(fDC);
    fDC = HDC{};
    fBitmap = HBITMAP{};
    fOld = HGDIOBJ{};
  }
  HDC fDC{};
  HBITMAP fBitmap{};
  HGDIOBJ fOld{};
  uint8_t* fBits = nullptr;
  int32_t fRowLen = 0, fWidth = 0;
  TCanvas fCanvas;
};

}  // namespace pictorio_metafile_cpp

void TPictorIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
  if (HandOver(ierkFileEx, [this, FileName, Width, Height, WithAlpha] {
        ImportMetafile(FileName, Width, Height, WithAlpha);
      }))
    return;
  TIEFinishGuard finish{this};
  // A file that cannot be opened raises; one whose content the metafile
  // class refuses is a refused load, its message the reason.
  const std::unique_ptr<TFileStream> fs = OpenToLoad(FileName);
  LoadKeeping([&] {
    TMetafile metafile;
    metafile.LoadFromStream(fs.get());
    ImportMetafileGraphic(&metafile, Width, Height, WithAlpha);
    fParams->FileName = FileName;
  });
}

void TPictorIO::ImportMetafileGraphic(TMetafile* Metafile, int32_t Width, int32_t Height, bool WithAlpha) {
  using namespace pictorio_metafile_cpp;
  Aborting = false;
  AbortMessage.clear();
  if (Width == 0 || Height == 0 || !PrepareBitmap(0)) return;
  fParams->ClearImageInfo();
  TIEProgressRec progress = MakeProgress();
  // What the records draw bounds the picture: a metafile that draws nothing
  // has none, whatever size its header declares (a few bytes can declare
  // 30000 x 30000 pixels).
  if (!Metafile->Draws()) {
    IERefuseFile(progress, "The metafile draws nothing");
    NoteRefusedRead();
    return;
  }
  // Sizes in 64 bits: a metafile may claim any size.
  const int64_t mw = Metafile->Width(), mh = Metafile->Height();
  int64_t w = mw, h = mh;
  if (Width >= 0 && Height >= 0) {
    w = Width, h = Height;
  } else if (Width < 0 && Height >= 0) {
    w = mh > 0 ? mw * Height / mh : 0, h = Height;
  } else if (Height < 0 && Width >= 0) {
    h = mw > 0 ? mh * Width / mw : 0, w = Width;
  }
  if (w <= 0 || h <= 0) {
    Aborting = true;
    return;
  }
  if (w > kMaxSide || h > kMaxSide) {
    if (h > w) {
      w = w * kMaxSide / h, h = kMaxSide;
    } else {
      h = h * kMaxSide / w, w = kMaxSide;
    }
    // A side that rounds to nothing keeps one pixel.
    w = w < 1 ? 1 : w, h = h < 1 ? 1 : h;
  }
  // The picture and its alpha channel within the memory one picture may
  // take, checked before anything is drawn.
  const int64_t bytes =
      (int64_t(IEBitmapRowLen(int32_t(w), 24)) + (WithAlpha ? int64_t(IEBitmapRowLen(int32_t(w), 8)) : 0)) * h;
  if (bytes > PictureMemoryLimit()) {
    IERefuseFile(progress, "The picture is too large");
    NoteRefusedRead();
    return;
  }
  Metafile->SetWidth(int32_t(w));
  Metafile->SetHeight(int32_t(h));

  const int32_t width = int32_t(w), height = int32_t(h);
  fParams->FileName.clear();
  fParams->FileType = Metafile->Enhanced() ? iefEMF : iefWMF;
  fParams->BitsPerSample = 8;
  fParams->SamplesPerPixel = 3;
  fParams->Width = width;
  fParams->Height = height;
  fParams->SetDpiX(IEDefaultDpiX);
  fParams->SetDpiY(IEDefaultDpiY);
  fParams->FreeFilePalette();
  if (fAttachedPictor) fAttachedPictor->SetDpi(fParams->DpiX, fParams->DpiY);
  // The picture is drawn band by band straight into the work bitmap, whose
  // every row the bands write; with WithAlpha each band is drawn a second
  // time over the key colour, and pixels still of that colour are the ones
  // the metafile leaves untouched (alpha 0).
  fWorkBitmap->RemoveAlphaChannel(false);
  fWorkBitmap->AllocateForOverwrite(width, height, ie24RGB);
  TIEBitmap* alpha = WithAlpha ? fWorkBitmap->AlphaChannel() : nullptr;
  const TIEAccessScope writeRows(fWorkBitmap, iedWrite);
  std::optional<TIEAccessScope> writeAlpha;
  if (alpha) writeAlpha.emplace(alpha, iedWrite);
  const int32_t bandRows = BandRows(Metafile, width, height);
  TBand band(width, bandRows);
  // Whole rows, the padding of the band's (which nothing draws on) too.
  const size_t rowBytes = size_t(std::min(fWorkBitmap->RowLen(), band.RowLen()));
  for (int32_t top = 0; top < height; top += bandRows) {
    const int32_t bottom = std::min(height, top + bandRows);
    band.Draw(Metafile, Background(), height, top, bottom);
    for (int32_t y = top; y < bottom; y++) std::memcpy(fWorkBitmap->Scanline(y), band.Row(y - top), rowBytes);
    if (!alpha) continue;
    band.Draw(Metafile, kKeyColor, height, top, bottom);
    for (int32_t y = top; y < bottom; y++) {
      const auto* s = reinterpret_cast<const TIEColorTripleRec*>(band.Row(y - top));
      uint8_t* a = static_cast<uint8_t*>(alpha->Scanline(y));
      for (int32_t x = 0; x < width; x++)
        a[x] = s[x].rgbtBlue == 1 && s[x].rgbtGreen == 2 && s[x].rgbtRed == 3 ? 0 : 255;
    }
  }
  writeAlpha.reset();
  if (alpha) alpha->SyncFull();
  UpdateAttachedView();
}
