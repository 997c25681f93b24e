// The component's loads and saves of the format filters beyond BMP, JPEG and
// PNG, and their places in the dispatch by file name, format id and content.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/j2kfilt.h"
#include "imagelib/filters/icofilt.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/pcxfilt.h"
#include "imagelib/filters/giffilt.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/pnmfilt.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/filters/rawpixfilt.h"
#include "imagelib/filters/tgafilt.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"

bool TPictorIO::FilterFileLoad(TIEFileFormatKind Id, const std::string& FileName) {
  switch (Id) {
    case iefGIF: LoadFromFileGIF(FileName); return true;
    case iefPXM: LoadFromFilePNM(FileName); return true;
    case iefWBMP: LoadFromFileWBMP(FileName); return true;
    case iefTGA: LoadFromFileTGA(FileName); return true;
    case iefJ2000: LoadFromFileJP2(FileName); return true;
    case iefJ2000Stream: LoadFromFileJ2K(FileName); return true;
    case iefTIFF: LoadFromFileTIFF(FileName); return true;
    case iefRawPixels: LoadFromFileRawPixels(FileName); return true;
    case iefPCX: LoadFromFilePCX(FileName); return true;
    case iefDCX: LoadFromFileDCX(FileName); return true;
    case iefICO: LoadFromFileICO(FileName); return true;
    case iefCUR: LoadFromFileCUR(FileName); return true;
    case iefPSD: LoadFromFilePSD(FileName); return true;
    case iefRAW: LoadFromFileCameraRAW(FileName); return true;
    default: return false;
  }
}

bool TPictorIO::FilterStreamLoad(TIEFileFormatKind Id, TStream* Stream) {
  switch (Id) {
    case iefGIF: LoadFromStreamGIF(Stream); return true;
    case iefPXM: LoadFromStreamPNM(Stream); return true;
    case iefWBMP: LoadFromStreamWBMP(Stream); return true;
    case iefTGA: LoadFromStreamTGA(Stream); return true;
    case iefJ2000: LoadFromStreamJP2(Stream); return true;
    case iefJ2000Stream: LoadFromStreamJ2K(Stream); return true;
    case iefTIFF: LoadFromStreamTIFF(Stream); return true;
    case iefRawPixels: LoadFromStreamRawPixels(Stream); return true;
    case iefPCX: LoadFromStreamPCX(Stream); return true;
    case iefDCX: LoadFromStreamDCX(Stream); return true;
    case iefICO: LoadFromStreamICO(Stream); return true;
    case iefCUR: LoadFromStreamCUR(Stream); return true;
    case iefPSD: LoadFromStreamPSD(Stream); return true;
    case iefRAW: LoadFromStreamCameraRAW(Stream); return true;
    default: return false;
  }
}

bool TPictorIO::FilterFileSave(TIEFileFormatKind Id, const std::string& FileName) {
  switch (Id) {
    case iefTIFF: SaveToFileTIFF(FileName); return true;
    case iefGIF: SaveToFileGIF(FileName); return true;
    case iefPXM: SaveToFilePNM(FileName); return true;
    case iefWBMP: SaveToFileWBMP(FileName); return true;
    case iefTGA: SaveToFileTGA(FileName); return true;
    case iefJ2000: SaveToFileJP2(FileName); return true;
    case iefJ2000Stream: SaveToFileJ2K(FileName); return true;
    case iefPCX: SaveToFilePCX(FileName); return true;
    case iefDCX: SaveToFileDCX(FileName); return true;
    case iefICO: SaveToFileICO(FileName); return true;
    case iefPS: SaveToFilePS(FileName); return true;
    case iefPDF: SaveToFilePDF(FileName); return true;
    case iefPSD: SaveToFilePSD(FileName); return true;
    default: return false;
  }
}

bool TPictorIO::FilterStreamSave(TIEFileFormatKind Id, TStream* Stream) {
  switch (Id) {
    case iefTIFF: SaveToStreamTIFF(Stream); return true;
    case iefGIF: SaveToStreamGIF(Stream); return true;
    case iefPXM: SaveToStreamPNM(Stream); return true;
    case iefWBMP: SaveToStreamWBMP(Stream); return true;
    case iefTGA: SaveToStreamTGA(Stream); return true;
    case iefJ2000: SaveToStreamJP2(Stream); return true;
    case iefJ2000Stream: SaveToStreamJ2K(Stream); return true;
    case iefPCX: SaveToStreamPCX(Stream); return true;
    case iefDCX: SaveToStreamDCX(Stream); return true;
    case iefICO: SaveToStreamICO(Stream); return true;
    case iefPS: SaveToStreamPS(Stream); return true;
    case iefPDF: SaveToStreamPDF(Stream); return true;
    case iefPSD: SaveToStreamPSD(Stream); return true;
    default: return false;
  }
}

bool IEReadFilterParams(TPictorIO* IO, TStream* Stream, TIEFileFormatKind Id, TIEProgressRec& Progress) {
  TIOParamsVals& params = *IO->Params();
  switch (Id) {
    case iefGIF: {
      int32_t frames = 0;
      TIEMask* mask = nullptr;
      IEReadGIFStream(Stream, IO->WorkBitmap(), frames, params, Progress, true, mask, true);
      delete mask;
      return true;
    }
    case iefPXM: IEReadPNMStream(Stream, IO->WorkBitmap(), params, Progress, true); return true;
    case iefWBMP: IEReadWBMPStream(Stream, IO->WorkBitmap(), params, Progress, true); return true;
    case iefJ2000:
    case iefJ2000Stream: IEReadJ2000Stream(Stream, IO->WorkBitmap(), params, Progress, true); return true;
    case iefTGA: {
      TIEMask* mask = nullptr;
      IEReadTGAStream(Stream, IO->WorkBitmap(), params, Progress, true, mask, true);
      delete mask;
      return true;
    }
    case iefTIFF: {
      TIEMask* mask = nullptr;
      int32_t pages = 0;
      IEReadTIFFStream(IO->WorkBitmap(), Stream, pages, &params, Progress, true, mask, true, true, false);
      delete mask;
      return true;
    }
    case iefPCX:
      IEReadPCXStream(Stream, IO->WorkBitmap(), params, Stream->Size() - Stream->Position(), Progress, true);
      return true;
    case iefDCX: IEReadDCXStream(Stream, IO->WorkBitmap(), params, Progress, true); return true;
    case iefPSD: IEReadPSDStream(Stream, nullptr, params, Progress, false, nullptr); return true;
    case iefRAW: IEReadCameraRawStream(Stream, IO->WorkBitmap(), params, Progress, true); return true;
    case iefICO: case iefCUR: {
      TIEMask* mask = nullptr;
      if (Id == iefICO) IEReadICOStream(Stream, IO->WorkBitmap(), params, true, Progress, mask, true);
      else IEReadCURStream(Stream, IO->WorkBitmap(), params, true, Progress, mask, true);
      delete mask;
      return true;
    }
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Steps shared by the filter loads and saves

void TPictorIO::FilterRead(TStream* Stream, bool Adjust, bool ViewDpi, const TFilterRead& Read) {
  fParams->ClearImageInfo();
  fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  TIEProgressRec progress = MakeProgress();
  std::unique_ptr<TIEMask> mask;
  if (!ReadIntoWorkBitmap([&] { mask.reset(Read(Stream, progress)); })) return;
  FixDefaultDPI();
  if (mask) fWorkBitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
  if (Adjust && AutoAdjustDPI) AdjustDPI();
  if (ViewDpi && fAttachedPictor) fAttachedPictor->SetDpi(fParams->DpiX, fParams->DpiY);
}

void TPictorIO::FilterStreamLoadSteps(TStream* Stream, TIEFileFormatKind Kind, bool Adjust, bool ViewDpi,
                                      const TFilterRead& Read) {
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  LoadKeeping([&] {
    FilterRead(Stream, Adjust, ViewDpi, Read);
    fParams->FileName.clear();
    fParams->FileType = Kind;
  });
  UpdateAttachedView();
}

namespace pictorio_filters_cpp {

// Savers "to 24 bit": other pixel formats than ie24RGB and ie1g are
// converted first.
void To24Bit(TIEBitmap* Bitmap) {
  if (Bitmap->PixelFormat() != ie24RGB && Bitmap->PixelFormat() != ie1g) Bitmap->SetPixelFormat(ie24RGB);
}

}  // namespace pictorio_filters_cpp

using namespace pictorio_filters_cpp;

// A file save through a temporary beside the target, which is replaced only
// when the writer succeeded.
void TPictorIO::FilterFileSaveSteps(const std::string& FileName, TIEFileFormatKind Kind, bool Keep48,
                                    const TFilterCall& Write) {
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  if (!Keep48 || fWorkBitmap->PixelFormat() != ieRGB48) To24Bit(fWorkBitmap);
  WriteAtomically(FileName, [&](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    Write(&S, progress);
  });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = Kind;
}

void TPictorIO::FilterStreamSaveSteps(TStream* Stream, const TFilterCall& Write) {
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  To24Bit(fWorkBitmap);
  TIEProgressRec progress = MakeProgress();
  Write(Stream, progress);
}

// ---------------------------------------------------------------------------
// PNM

void TPictorIO::LoadFromFilePNM(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFilePNM, iefPXM, [this](TStream* S) {
    FilterRead(S, true, false, [this](TStream* S2, TIEProgressRec& P) -> TIEMask* {
      IEReadPNMStream(S2, fWorkBitmap, *fParams, P, false);
      return nullptr;
    });
  });
}

void TPictorIO::LoadFromStreamPNM(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamPNM(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefPXM, true, false, [this](TStream* S, TIEProgressRec& P) -> TIEMask* {
    IEReadPNMStream(S, fWorkBitmap, *fParams, P, false);
    return nullptr;
  });
}

// The file save keeps 48-bit pixels (written with 16-bit samples); the
// stream save writes them at 8 bits.
void TPictorIO::SaveToFilePNM(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFilePNM(FileName); })) return;
  FilterFileSaveSteps(FileName, iefPXM, true, [this](TStream* S, TIEProgressRec& P) {
    IEWritePNMStream(S, fWorkBitmap, *fParams, P);
  });
}

void TPictorIO::SaveToStreamPNM(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamPNM(Stream); })) return;
  FilterStreamSaveSteps(Stream, [this](TStream* S, TIEProgressRec& P) {
    IEWritePNMStream(S, fWorkBitmap, *fParams, P);
  });
}

// ---------------------------------------------------------------------------
// WBMP

void TPictorIO::LoadFromFileWBMP(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileWBMP, iefWBMP, [this](TStream* S) {
    FilterRead(S, false, false, [this](TStream* S2, TIEProgressRec& P) -> TIEMask* {
      IEReadWBMPStream(S2, fWorkBitmap, *fParams, P, false);
      return nullptr;
    });
  });
}

void TPictorIO::LoadFromStreamWBMP(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamWBMP(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefWBMP, false, false, [this](TStream* S, TIEProgressRec& P) -> TIEMask* {
    IEReadWBMPStream(S, fWorkBitmap, *fParams, P, false);
    return nullptr;
  });
}

void TPictorIO::SaveToFileWBMP(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileWBMP(FileName); })) return;
  FilterFileSaveSteps(FileName, iefWBMP, false, [this](TStream* S, TIEProgressRec& P) {
    IEWriteWBMPStream(S, fWorkBitmap, *fParams, P);
  });
}

void TPictorIO::SaveToStreamWBMP(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamWBMP(Stream); })) return;
  FilterStreamSaveSteps(Stream, [this](TStream* S, TIEProgressRec& P) {
    IEWriteWBMPStream(S, fWorkBitmap, *fParams, P);
  });
}

// ---------------------------------------------------------------------------
// GIF: the loaders compose the frames of an animation; the savers do not
// convert; no view DPI.

int32_t TPictorIO::LoadFromFileGIF(const std::string& FileName) {
  if (HandOver(ierkFileFunc, [this, FileName] { LoadFromFileGIF(FileName); })) return -1;
  const std::unique_ptr<TFileStream> fs = OpenToLoad(FileName);
  const int32_t frames = LoadFromStreamGIF(fs.get());
  NoteRefusedRead();
  // A refused load keeps the parameters of the picture before it.
  if (!Aborting) fParams->FileName = FileName;
  return frames;
}

namespace pictorio_filters_cpp {

// The screen rectangle of a frame drawn onto the canvas, and what happens
// to it before the next frame.
struct TGIFPlacement {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t Disposal = 0;
  // Disposal 3 (restore to previous): the canvas's colours and alpha under
  // the frame's rectangle before the frame was drawn.
  std::unique_ptr<TIEBitmap> Under;
};

// Draws Frame at its place on the animation canvas, after undoing the
// previous frame as its disposal asks. The canvas covers the logical screen
// (widened to the frame) and every frame as far as IEGIFGrowCanvas believes
// the file; what falls outside is cut. The frame alone always has room: the
// reader checked it against its data.
void ComposeGIFFrame(TIEBitmap* Canvas, TIEBitmap* Frame, TIOParamsVals& Params, TGIFPlacement& Previous,
                     int64_t StreamSize) {
  const TColor background = IETripleToTColor(Params.GIFScreenBackground);
  TIEGIFCanvas size;
  if (!Canvas->IsEmpty()) size = TIEGIFCanvas{Canvas->Width(), Canvas->Height()};
  size = IEGIFGrowCanvas(size, std::max(Params.GIFScreenWidth, Params.Width),
                         std::max(Params.GIFScreenHeight, Params.Height), Params.GIFLeft, Params.GIFTop, Params.Width,
                         Params.Height, StreamSize);
  const int32_t w = size.Width, h = size.Height;
  // Screen area grown only to reach a frame holds no frame yet: transparent.
  const int32_t newAlpha = size.WholeScreen ? 255 : 0;
  if (Previous.Disposal == 2 && !Canvas->IsEmpty()) {
    const int32_t x2 = Previous.Left + Previous.Width - 1, y2 = Previous.Top + Previous.Height - 1;
    Canvas->FillRect(Previous.Left, Previous.Top, x2, y2, background);
    Canvas->AlphaChannel()->FillRect(Previous.Left, Previous.Top, x2, y2, 0);
  } else if (Previous.Disposal == 3 && Previous.Under && !Canvas->IsEmpty()) {
    TIEBitmap* under = Previous.Under.get();
    under->CopyRectTo(Canvas, 0, 0, Previous.Left, Previous.Top, under->Width(), under->Height());
    under->AlphaChannel()->CopyRectTo(Canvas->AlphaChannel(), 0, 0, Previous.Left, Previous.Top, under->Width(),
                                      under->Height());
  }
  if (Canvas->IsEmpty()) {
    Canvas->Allocate(w, h, ie24RGB);
    Canvas->Fill(background);
    Canvas->AlphaChannel()->Fill(0);
  }
  if (Canvas->PixelFormat() != ie24RGB) Canvas->SetPixelFormat(ie24RGB);
  if (w > Canvas->Width() || h > Canvas->Height()) Canvas->ResizeCanvas(w, h, background, newAlpha, 0, 0);
  const int32_t fw = Frame->Width(), fh = Frame->Height();
  // A frame to be undone by restoring the previous picture keeps what it
  // covers.
  std::unique_ptr<TIEBitmap> under;
  const int32_t uw = std::min(fw, Canvas->Width() - Params.GIFLeft), uh = std::min(fh, Canvas->Height() - Params.GIFTop);
  if (Params.GIFDisposal == 3 && uw > 0 && uh > 0) {
    under = std::make_unique<TIEBitmap>();
    under->SetLocation(ieMemory);
    under->Allocate(uw, uh, ie24RGB);
    Canvas->CopyRectTo(under.get(), Params.GIFLeft, Params.GIFTop, 0, 0, uw, uh);
    Canvas->AlphaChannel()->CopyRectTo(under->AlphaChannel(), Params.GIFLeft, Params.GIFTop, 0, 0, uw, uh);
  }
  // GIF transparency is all or nothing: the frame's opaque pixels replace
  // the canvas's (a blend by alpha 255 would not give the colours exactly).
  TIEBitmap rgb;
  TIEBitmap* source = Frame;
  if (Frame->PixelFormat() != ie24RGB) {
    rgb.CopyFromTIEBitmap(Frame);
    rgb.SetPixelFormat(ie24RGB);
    source = &rgb;
  }
  TIEBitmap* alpha = Frame->HasAlphaChannel() ? Frame->AlphaChannel() : nullptr;
  const int32_t cols = std::min(fw, Canvas->Width() - Params.GIFLeft);
  for (int32_t y = 0; y < fh && Params.GIFTop + y < Canvas->Height(); y++) {
    const auto* src = static_cast<const uint8_t*>(source->Scanline(y));
    const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->Scanline(y)) : nullptr;
    uint8_t* dst = static_cast<uint8_t*>(Canvas->Scanline(Params.GIFTop + y)) + 3 * Params.GIFLeft;
    for (int32_t x = 0; x < cols; x++)
      if (!a || a[x]) std::memcpy(dst + 3 * x, src + 3 * x, 3);
  }
  Frame->MergeAlphaRectTo(Canvas, 0, 0, Params.GIFLeft, Params.GIFTop, fw, fh);
  Canvas->AlphaChannel()->Full = false;
  Previous = TGIFPlacement{Params.GIFLeft, Params.GIFTop, fw, fh, Params.GIFDisposal, std::move(under)};
  Params.GIFDisposal = 2;
  Params.GIFLeft = 0;
  Params.GIFTop = 0;
}

// The colours of the composed canvas (ie24RGB), sorted, when there are at
// most Most of them; empty otherwise. One bit for each 24-bit colour (2 MB)
// makes a pixel cost one test, and runs of one colour cost nothing.
std::vector<uint32_t> GIFCanvasColours(TIEBitmap* Canvas, int32_t Most) {
  std::vector<uint64_t> seen((size_t(1) << 24) / 64);
  std::vector<uint32_t> colours;
  uint32_t last = 0xFFFFFFFF;
  const int32_t w = Canvas->Width(), h = Canvas->Height();
  for (int32_t y = 0; y < h; y++) {
    const auto* p = static_cast<const uint8_t*>(Canvas->Scanline(y));
    for (int32_t x = 0; x < w; x++, p += 3) {
      const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      if (c == last) continue;
      last = c;
      uint64_t& word = seen[c >> 6];
      const uint64_t bit = uint64_t(1) << (c & 63);
      if (word & bit) continue;
      word |= bit;
      colours.push_back(c);
      if (int32_t(colours.size()) > Most) return {};
    }
  }
  std::sort(colours.begin(), colours.end());
  return colours;
}

// Whether the composed canvas (ie24RGB) can take Format without losing
// colours: frames of their own palettes may build a picture of more colours
// than any one frame holds.
bool GIFCanvasFits(TIEBitmap* Canvas, TIEPixelFormat Format) {
  if (Format == ie24RGB) return true;
  if (Format == ie1g) {
    const std::vector<uint32_t> c = GIFCanvasColours(Canvas, 2);
    return !c.empty() && std::all_of(c.begin(), c.end(), [](uint32_t v) { return v == 0 || v == 0xFFFFFF; });
  }
  return Format == ie8p && !GIFCanvasColours(Canvas, 256).empty();
}

// A composed canvas of at most 256 colours as a palette picture in Dest
// (which holds the canvas and keeps its alpha channel): the colours are the
// palette and each pixel takes its own colour's entry. Exact, where the
// general conversion would search a quantizer's palette for every pixel.
void GIFCanvasToPalette(TIEBitmap* Canvas, TIEBitmap* Dest) {
  const std::vector<uint32_t> colours = GIFCanvasColours(Canvas, 256);
  if (colours.empty()) return;
  std::unique_ptr<TIEBitmap> alpha;
  if (Dest->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(Dest->AlphaChannel());
  }
  Dest->Allocate(Canvas->Width(), Canvas->Height(), ie8p);
  for (size_t i = 0; i < colours.size(); i++) {
    const uint32_t c = colours[i];
    Dest->SetPaletteEntry(int32_t(i), TIEColorTripleRec{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
  }
  TIEAccessScope write(Dest, iedWrite);
  const int32_t w = Canvas->Width(), h = Canvas->Height();
  for (int32_t y = 0; y < h; y++) {
    const auto* p = static_cast<const uint8_t*>(Canvas->Scanline(y));
    auto* d = static_cast<uint8_t*>(Dest->Scanline(y));
    uint32_t last = 0xFFFFFFFF;
    uint8_t index = 0;
    for (int32_t x = 0; x < w; x++, p += 3) {
      const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      if (c != last) {
        last = c;
        index = uint8_t(std::lower_bound(colours.begin(), colours.end(), c) - colours.begin());
      }
      d[x] = index;
    }
  }
  if (alpha) Dest->AlphaChannel()->Assign(alpha.get());
}

// A composed canvas of black and white only, as 1 bit: each pixel keeps its
// colour. The conversion's threshold at the mean grey would turn a uniform
// black picture white (every pixel is at the mean).
void GIFCanvasTo1Bit(TIEBitmap* Canvas, TIEBitmap* Dest) {
  TIEBitmap bw;
  bw.SetLocation(ieMemory);
  TIEProgressRec progress;
  IEThresholdTo1Bit(Canvas, &bw, 128, progress);
  TIEAccessScope write(Dest, iedWrite);
  for (int32_t y = 0; y < bw.Height(); y++)
    std::memcpy(Dest->Scanline(y), bw.Scanline(y), size_t(std::min(bw.RowLen(), Dest->RowLen())));
}

}  // namespace pictorio_filters_cpp

int32_t TPictorIO::LoadFromStreamGIF(TStream* Stream) {
  if (HandOver(ierkStreamFunc, [this, Stream] { LoadFromStreamGIF(Stream); })) return -1;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return 0;
  int32_t frames = 0;
  LoadKeeping([&] { frames = ReadGIF(Stream); });
  UpdateAttachedView();
  return frames;
}

// The GIF load's steps from the clearing of the parameters on; the frame
// count.
int32_t TPictorIO::ReadGIF(TStream* Stream) {
  fParams->ClearImageInfo();
  fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  const int64_t start = Stream->Position();
  TIEBitmap canvas;
  canvas.SetLocation(ieMemory);
  TGIFPlacement previous;
  const int32_t want = fParams->GIFFrameIndex;
  // A single frame reports the reader's progress; an animation reports one
  // step a frame.
  TIEProgressRec progress = MakeProgress();
  if (want > 0) progress.OnProgress = nullptr;
  int32_t frames = 0;
  // The picture is taken from the canvas once, after the last frame played:
  // the canvas covers the whole screen, and copying and converting it for
  // every frame would cost a full-screen pass for each frame, however small.
  bool canvasShown = false;
  TIEPixelFormat canvasOwn = ie24RGB;
  for (int32_t i = 0;; i++) {
    TIEBitmap frame;
    Stream->SetPosition(start);
    fParams->SetImageIndex(i);
    TIEMask* maskOut = nullptr;
    IEReadGIFStream(Stream, &frame, frames, *fParams, progress, false, maskOut, false);
    std::unique_ptr<TIEMask> mask(maskOut);
    // A frame cut short is shown as far as it goes, with the reader's
    // warning kept for the end of the load (a refusal of a later frame
    // takes its place).
    KeepReaderWarning();
    // A frame that failed holds nothing to show: the picture so far stays.
    if (Aborting) break;
    const TIEPixelFormat own = frame.PixelFormat();
    FixDefaultDPI();
    if (mask) frame.AlphaChannel()->CopyFromTIEMask(mask.get());
    if (frames > 1) {
      ComposeGIFFrame(&canvas, &frame, *fParams, previous, Stream->Size() - start);
      canvasShown = true;
      canvasOwn = own;
    } else if (frames > 0) {
      fWorkBitmap->Assign(&frame);
      fWorkBitmap->SetPixelFormat(own);
    }
    if (OnProgress && frames > 0) DoProgress(this, i * 100 / frames);
    if (Aborting || i + 1 >= frames || i == want) break;
  }
  if (canvasShown) {
    fWorkBitmap->Assign(&canvas);
    // A palette picture stays one, as far as its composed colours allow.
    if (canvasOwn == ie8p) {
      GIFCanvasToPalette(&canvas, fWorkBitmap);
    } else if (GIFCanvasFits(&canvas, canvasOwn)) {
      fWorkBitmap->SetPixelFormat(canvasOwn);
      if (canvasOwn == ie1g && fWorkBitmap->PixelFormat() == ie1g) GIFCanvasTo1Bit(&canvas, fWorkBitmap);
    }
  }
  // A file without any frame holds no picture.
  if (frames == 0) Aborting = true;
  fParams->SetImageIndex(want);
  if (AutoAdjustDPI) AdjustDPI();
  SetBackground(IETripleToTColor(fParams->GIFHasTransparentColor ? fParams->GIFTransparentColor
                                                                  : fParams->GIFScreenBackground));
  fParams->FileType = iefGIF;
  fParams->FileName.clear();
  return frames;
}

void TPictorIO::SaveToFileGIF(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileGIF(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  // Through a temporary file, so that a failed save leaves the old file.
  WriteAtomically(FileName, [this](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    IEWriteGIFStream(&S, fWorkBitmap, *fParams, progress);
  });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefGIF;
}

void TPictorIO::SaveToStreamGIF(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamGIF(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  TIEProgressRec progress = MakeProgress();
  IEWriteGIFStream(Stream, fWorkBitmap, *fParams, progress);
}

// ---------------------------------------------------------------------------
// TGA: an alpha channel goes both ways as a mask; only the file load gives
// the view its resolution.

namespace pictorio_filters_cpp {

TIEMask* ReadTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  TIEMask* mask = nullptr;
  IEReadTGAStream(Stream, Bitmap, Params, Progress, false, mask, false);
  return mask;
}

void WriteTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  std::unique_ptr<TIEMask> mask;
  if (Bitmap->HasAlphaChannel()) {
    mask = std::make_unique<TIEMask>();
    Bitmap->AlphaChannel()->CopyToTIEMask(mask.get());
  }
  IEWriteTGAStream(Stream, Bitmap, Params, Progress, mask.get());
}

}  // namespace pictorio_filters_cpp

void TPictorIO::LoadFromFileTGA(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileTGA, iefTGA, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) { return ReadTGA(S2, fWorkBitmap, *fParams, P); });
  });
}

void TPictorIO::LoadFromStreamTGA(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamTGA(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefTGA, true, false, [this](TStream* S, TIEProgressRec& P) {
    return ReadTGA(S, fWorkBitmap, *fParams, P);
  });
}

void TPictorIO::SaveToFileTGA(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileTGA(FileName); })) return;
  FilterFileSaveSteps(FileName, iefTGA, false, [this](TStream* S, TIEProgressRec& P) {
    WriteTGA(S, fWorkBitmap, *fParams, P);
  });
}

void TPictorIO::SaveToStreamTGA(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamTGA(Stream); })) return;
  FilterStreamSaveSteps(Stream, [this](TStream* S, TIEProgressRec& P) { WriteTGA(S, fWorkBitmap, *fParams, P); });
}

// ---------------------------------------------------------------------------
// TIFF: the loaders return the page count. A stream load with StreamHeaders
// expects the 12-byte "TIFF" block and then takes offsets as stream
// positions; without it (and from files) they count from the TIFF's start.

int32_t TPictorIO::ReadTIFF(TStream* Stream, bool StreamHeader, TIETIFFDirectoryIndex* Directories) {
  int32_t pages = 0;
  FilterRead(Stream, true, true, [&](TStream* S, TIEProgressRec& P) -> TIEMask* {
    const int64_t at = S->Position();
    int64_t length = 0;
    if (StreamHeader) {
      uint8_t h[12] = {};
      if (S->Read(h, 12) != 12 || std::memcmp(h, "TIFF", 5) != 0) {
        Aborting = true;
        return nullptr;
      }
      length = int64_t(h[8]) | int64_t(h[9]) << 8 | int64_t(h[10]) << 16 | int64_t(h[11]) << 24;
    }
    TIEMask* mask = nullptr;
    try {
      IEReadTIFFStream(fWorkBitmap, S, pages, fParams.get(), P, false, mask, !StreamHeader, false, false, Directories,
                       TIFFGreyAs8Bit);
    } catch (...) {
      delete mask;
      throw;
    }
    // A page the file does not hold, or a first directory it cannot reach,
    // is a refused load rather than a load of nothing.
    if (!Aborting && fParams->TIFFPageIndex >= pages)
      IERefuseFile(P, pages == 0 ? "The file holds no readable page; it may be truncated" : "The file has no such page");
    if (StreamHeader) S->SetPosition(at + 12 + length);
    return mask;
  });
  return pages;
}

TIETIFFDirectoryIndex* TPictorIO::KeptTIFFDirectories(const std::string& FileName, const TFileStream& File) {
  struct stat st {};
  if (fstat(File.Handle(), &st) != 0) {
    fKeptTIFF = TKeptTIFFDirectories();
    return nullptr;
  }
  const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  TKeptTIFFDirectories& k = fKeptTIFF;
  if (!k.Index || k.FileName != FileName || k.Device != uint64_t(st.st_dev) || k.Inode != uint64_t(st.st_ino) ||
      k.Size != int64_t(st.st_size) || k.Modified != modified) {
    k.FileName = FileName;
    k.Device = uint64_t(st.st_dev);
    k.Inode = uint64_t(st.st_ino);
    k.Size = int64_t(st.st_size);
    k.Modified = modified;
    k.Index = std::make_shared<TIETIFFDirectoryIndex>();
  }
  return k.Index.get();
}

int32_t TPictorIO::LoadFromFileTIFF(const std::string& FileName) {
  if (HandOver(ierkFileFunc, [this, FileName] { LoadFromFileTIFF(FileName); })) return -1;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return 0;
  const std::unique_ptr<TFileStream> fs = OpenToLoad(FileName);
  Aborting = false;
  int32_t pages = 0;
  // Pages of one file read one after another keep its directories' offsets.
  TIETIFFDirectoryIndex* directories = KeptTIFFDirectories(FileName, *fs);
  // A page's directory and its strips are many small reads at scattered
  // places: read through blocks, they cost a copy each, not two calls to
  // the system.
  TReadAheadStream ahead(fs.get());
  LoadKeeping([&] {
    pages = ReadTIFF(&ahead, false, directories);
    NoteRefusedRead();
    fParams->FileName = FileName;
    fParams->FileType = iefTIFF;
  });
  UpdateAttachedView();
  return pages;
}

int32_t TPictorIO::LoadFromStreamTIFF(TStream* Stream) {
  if (HandOver(ierkStreamFunc, [this, Stream] { LoadFromStreamTIFF(Stream); })) return -1;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return 0;
  int32_t pages = 0;
  LoadKeeping([&] {
    pages = ReadTIFF(Stream, StreamHeaders);
    fParams->FileName.clear();
    fParams->FileType = iefTIFF;
  });
  UpdateAttachedView();
  return pages;
}

// ---------------------------------------------------------------------------
// Raw pixels: no resolution steps; the file load does nothing for an empty
// name.

void TPictorIO::LoadFromStreamRawPixels(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamRawPixels(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  TIEProgressRec progress = MakeProgress();
  IEReadRawPixelStream(Stream, fWorkBitmap, *fParams, progress);
  fParams->FileName.clear();
  fParams->FileType = iefRawPixels;
  UpdateAttachedView();
}

void TPictorIO::LoadFromFileRawPixels(const std::string& FileName) {
  if (FileName.empty()) return;
  if (HandOver(ierkFile, [this, FileName] { LoadFromFileRawPixels(FileName); })) return;
  const std::unique_ptr<TFileStream> fs = OpenToLoad(FileName);
  LoadFromStreamRawPixels(fs.get());
  NoteRefusedRead();
  fParams->FileName = FileName;
}

// ---------------------------------------------------------------------------
// PCX: the reader gets the bytes from the picture's start to the end of the
// stream, so that a picture that does not start the stream finds its
// palette; with StreamHeaders the "PCX2" block gives the size instead.

namespace pictorio_filters_cpp {

TIEMask* ReadPCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                 int64_t DataSize) {
  IEReadPCXStream(Stream, Bitmap, Params, DataSize, Progress, false);
  return nullptr;
}

}  // namespace pictorio_filters_cpp

void TPictorIO::LoadFromFilePCX(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFilePCX, iefPCX, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) {
      return ReadPCX(S2, fWorkBitmap, *fParams, P, S2->Size() - S2->Position());
    });
  });
}

void TPictorIO::LoadFromStreamPCX(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamPCX(Stream); })) return;
  int64_t dataSize = -1, after = -1;
  if (StreamHeaders) {
    const int64_t p = Stream->Position();
    uint8_t block[12] = {};
    Stream->Read(block, 12);
    if (std::memcmp(block, "PCX", 3) != 0) {
      Stream->SetPosition(p);
      Aborting = true;
      DoFinishWork();
      return;
    }
    if (std::memcmp(block, "PCX2\0", 5) == 0) {
      dataSize = IEGetU32LE(block + 8);
      after = p + 12 + dataSize;
      Stream->SetPosition(p + 12);
    } else {
      Stream->SetPosition(p + 4);
    }
  }
  if (dataSize < 0) dataSize = Stream->Size() - Stream->Position();
  FilterStreamLoadSteps(Stream, iefPCX, true, true, [this, dataSize](TStream* S, TIEProgressRec& P) {
    return ReadPCX(S, fWorkBitmap, *fParams, P, dataSize);
  });
  if (after >= 0) Stream->SetPosition(after);
}

void TPictorIO::SaveToFilePCX(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFilePCX(FileName); })) return;
  FilterFileSaveSteps(FileName, iefPCX, false, [this](TStream* S, TIEProgressRec& P) {
    IEWritePCXStream(S, fWorkBitmap, *fParams, P);
  });
}

// With StreamHeaders the picture follows a 12-byte block: "PCX2", a 32-bit 0
// and the picture's size, filled in only when the writer succeeded.
void TPictorIO::SaveToStreamPCX(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamPCX(Stream); })) return;
  FilterStreamSaveSteps(Stream, [this](TStream* S, TIEProgressRec& P) {
    if (!StreamHeaders) {
      IEWritePCXStream(S, fWorkBitmap, *fParams, P);
      return;
    }
    const int64_t p = S->Position();
    uint8_t block[12] = {};
    IESafeWrite(S, Aborting, block, 12);
    IEWritePCXStream(S, fWorkBitmap, *fParams, P);
    if (Aborting) return;
    const int64_t end = S->Position();
    const uint32_t count = uint32_t(end - p - 12);
    std::memcpy(block, "PCX2", 4);
    for (int i = 0; i < 4; i++) block[8 + i] = uint8_t(count >> (8 * i));
    S->SetPosition(p);
    IESafeWrite(S, Aborting, block, 12);
    S->SetPosition(end);
  });
}

// ---------------------------------------------------------------------------
// DCX: a save writes a container of one page, built whole before the stream
// is emptied; the pixel format goes to the writer as it is.

namespace pictorio_filters_cpp {

TIEMask* ReadDCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  IEReadDCXStream(Stream, Bitmap, Params, Progress, false);
  return nullptr;
}

}  // namespace pictorio_filters_cpp

void TPictorIO::LoadFromFileDCX(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileDCX, iefDCX, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) { return ReadDCX(S2, fWorkBitmap, *fParams, P); });
  });
}

void TPictorIO::LoadFromStreamDCX(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamDCX(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefDCX, true, true, [this](TStream* S, TIEProgressRec& P) {
    return ReadDCX(S, fWorkBitmap, *fParams, P);
  });
}

void TPictorIO::SaveToFileDCX(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileDCX(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  WriteAtomically(FileName, [&](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    IEInsertDCXPage(&S, fWorkBitmap, *fParams, progress);
  });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefDCX;
}

void TPictorIO::SaveToStreamDCX(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamDCX(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  TIEProgressRec progress = MakeProgress();
  TMemoryStream built;
  IEInsertDCXPage(&built, fWorkBitmap, *fParams, progress);
  if (Aborting) return;
  Stream->SetPosition(0);
  Stream->SetSize(0);
  IEWriteAll(Stream, Aborting, built.Memory(), built.Size());
}

// ---------------------------------------------------------------------------
// ICO and CUR: the mask comes back as the alpha channel; only the file loads
// give the view their resolution. Icon saves write the leading ICOSizes
// whose width is above 0, at the bit counts of the same positions.

namespace pictorio_filters_cpp {

TIEMask* ReadIconOrCursor(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                          bool Cursor) {
  TIEMask* mask = nullptr;
  if (Cursor) IEReadCURStream(Stream, Bitmap, Params, false, Progress, mask, false);
  else IEReadICOStream(Stream, Bitmap, Params, false, Progress, mask, false);
  return mask;
}

void WriteICO(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  std::vector<TIEICOSize> sizes;
  std::vector<int32_t> bits;
  for (size_t i = 0; i < Params.ICOSizes.size() && Params.ICOSizes[i].Width > 0; i++) {
    sizes.push_back(Params.ICOSizes[i]);
    bits.push_back(Params.ICOBitCounts[i]);
  }
  IEWriteICOStream(Stream, Bitmap, Params, Progress, sizes, bits);
}

}  // namespace pictorio_filters_cpp

void TPictorIO::LoadFromFileICO(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileICO, iefICO, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) {
      return ReadIconOrCursor(S2, fWorkBitmap, *fParams, P, false);
    });
  });
}

void TPictorIO::LoadFromStreamICO(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamICO(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefICO, true, false, [this](TStream* S, TIEProgressRec& P) {
    return ReadIconOrCursor(S, fWorkBitmap, *fParams, P, false);
  });
}

void TPictorIO::LoadFromFileCUR(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileCUR, iefCUR, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) {
      return ReadIconOrCursor(S2, fWorkBitmap, *fParams, P, true);
    });
  });
}

void TPictorIO::LoadFromStreamCUR(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamCUR(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefCUR, true, false, [this](TStream* S, TIEProgressRec& P) {
    return ReadIconOrCursor(S, fWorkBitmap, *fParams, P, true);
  });
}

void TPictorIO::SaveToFileICO(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileICO(FileName); })) return;
  FilterFileSaveSteps(FileName, iefICO, false, [this](TStream* S, TIEProgressRec& P) {
    WriteICO(S, fWorkBitmap, *fParams, P);
  });
}

void TPictorIO::SaveToStreamICO(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamICO(Stream); })) return;
  FilterStreamSaveSteps(Stream, [this](TStream* S, TIEProgressRec& P) { WriteICO(S, fWorkBitmap, *fParams, P); });
}

// ---------------------------------------------------------------------------
// Camera RAW

void TPictorIO::LoadFromFileCameraRAW(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileCameraRAW, iefRAW, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) -> TIEMask* {
      IEReadCameraRawStream(S2, fWorkBitmap, *fParams, P, false);
      return nullptr;
    });
  });
}

void TPictorIO::LoadFromStreamCameraRAW(TStream* Stream) {
  // A registered replacement of the "RAW" extension reads the stream instead.
  if (TIEFileFormatRec* entry = IEFindFileFormatByExtension(".raw"); entry && entry->FormatId != iefRAW) {
    LoadFromStreamFormat(Stream, entry->FormatId);
    return;
  }
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamCameraRAW(Stream); })) return;
  FilterStreamLoadSteps(Stream, iefRAW, true, true, [this](TStream* S, TIEProgressRec& P) -> TIEMask* {
    IEReadCameraRawStream(S, fWorkBitmap, *fParams, P, false);
    return nullptr;
  });
}
