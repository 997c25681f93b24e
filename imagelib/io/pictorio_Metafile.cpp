// The component's metafile import: a WMF or EMF drawn into the work bitmap.
#include <memory>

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

// Draws Metafile at (0, 0) over a 24-bit picture of its size filled with Fill.
void Render(TMetafile* Metafile, TColor Fill, TIEDibbitmap& Dib) {
  Dib.AllocateBits(Metafile->Width(), Metafile->Height(), 24);
  TCanvas canvas;
  canvas.SetHandle(Dib.DC);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(Fill);
  canvas.FillRect(TRect(0, 0, Dib.Width(), Dib.Height()));
  canvas.Draw(0, 0, Metafile);
  canvas.SetHandle(HDC{});
}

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

  TIEDibbitmap dib;
  Render(Metafile, Background(), dib);
  fParams->FileName.clear();
  fParams->FileType = Metafile->Enhanced() ? iefEMF : iefWMF;
  fParams->BitsPerSample = 8;
  fParams->SamplesPerPixel = 3;
  fParams->Width = dib.Width();
  fParams->Height = dib.Height();
  fParams->SetDpiX(IEDefaultDpiX);
  fParams->SetDpiY(IEDefaultDpiY);
  fParams->FreeFilePalette();
  if (fAttachedPictor) fAttachedPictor->SetDpi(fParams->DpiX, fParams->DpiY);
  fWorkBitmap->CopyFromTIEDibbitmap(&dib);
  dib.FreeBits();
  fWorkBitmap->RemoveAlphaChannel(false);

  if (WithAlpha) {
    TIEDibbitmap keyed;
    Render(Metafile, kKeyColor, keyed);
    TIEBitmap* alpha = fWorkBitmap->AlphaChannel();
    for (int32_t y = 0; y < keyed.Height(); y++) {
      const TIEColorTripleRec* s = static_cast<const TIEColorTripleRec*>(keyed.Scanline(y));
      uint8_t* a = static_cast<uint8_t*>(alpha->Scanline(y));
      for (int32_t x = 0; x < keyed.Width(); x++)
        a[x] = s[x].rgbtBlue == 1 && s[x].rgbtGreen == 2 && s[x].rgbtRed == 3 ? 0 : 255;
    }
    alpha->SyncFull();
  }
  UpdateAttachedView();
}
