// The component's loads and saves of the format filters beyond BMP, JPEG and
// PNG, and their places in the dispatch by file name, format id and content.
#include <cstring>
#include <memory>

#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/j2kfilt.h"
#include "imagelib/filters/pnmfilt.h"
#include "imagelib/filters/rawpixfilt.h"
#include "imagelib/filters/tgafilt.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"

bool TPictorIO::FilterFileLoad(TIEFileFormatKind Id, const std::string& FileName) {
  switch (Id) {
    case iefPXM: LoadFromFilePNM(FileName); return true;
    case iefWBMP: LoadFromFileWBMP(FileName); return true;
    case iefTGA: LoadFromFileTGA(FileName); return true;
    case iefJ2000: LoadFromFileJP2(FileName); return true;
    case iefJ2000Stream: LoadFromFileJ2K(FileName); return true;
    case iefTIFF: LoadFromFileTIFF(FileName); return true;
    case iefRawPixels: LoadFromFileRawPixels(FileName); return true;
    default: return false;
  }
}

bool TPictorIO::FilterStreamLoad(TIEFileFormatKind Id, TStream* Stream) {
  switch (Id) {
    case iefPXM: LoadFromStreamPNM(Stream); return true;
    case iefWBMP: LoadFromStreamWBMP(Stream); return true;
    case iefTGA: LoadFromStreamTGA(Stream); return true;
    case iefJ2000: LoadFromStreamJP2(Stream); return true;
    case iefJ2000Stream: LoadFromStreamJ2K(Stream); return true;
    case iefTIFF: LoadFromStreamTIFF(Stream); return true;
    case iefRawPixels: LoadFromStreamRawPixels(Stream); return true;
    default: return false;
  }
}

bool TPictorIO::FilterFileSave(TIEFileFormatKind Id, const std::string& FileName) {
  switch (Id) {
    case iefTIFF: SaveToFileTIFF(FileName); return true;
    case iefPXM: SaveToFilePNM(FileName); return true;
    case iefWBMP: SaveToFileWBMP(FileName); return true;
    case iefTGA: SaveToFileTGA(FileName); return true;
    case iefJ2000: SaveToFileJP2(FileName); return true;
    case iefJ2000Stream: SaveToFileJ2K(FileName); return true;
    default: return false;
  }
}

bool TPictorIO::FilterStreamSave(TIEFileFormatKind Id, TStream* Stream) {
  switch (Id) {
    case iefTIFF: SaveToStreamTIFF(Stream); return true;
    case iefPXM: SaveToStreamPNM(Stream); return true;
    case iefWBMP: SaveToStreamWBMP(Stream); return true;
    case iefTGA: SaveToStreamTGA(Stream); return true;
    case iefJ2000: SaveToStreamJP2(Stream); return true;
    case iefJ2000Stream: SaveToStreamJ2K(Stream); return true;
    default: return false;
  }
}

bool IEReadFilterParams(TPictorIO* IO, TStream* Stream, TIEFileFormatKind Id, TIEProgressRec& Progress) {
  TIOParamsVals& params = *IO->Params();
  switch (Id) {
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
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Steps shared by the filter loads and saves

void TPictorIO::FilterRead(TStream* Stream, bool Adjust, bool ViewDpi, const TFilterRead& Read) {
  fParams->ClearImageInfo();
  fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  TIEProgressRec progress = MakeProgress();
  std::unique_ptr<TIEMask> mask(Read(Stream, progress));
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
  FilterRead(Stream, Adjust, ViewDpi, Read);
  fParams->FileName.clear();
  fParams->FileType = Kind;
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

int32_t TPictorIO::ReadTIFF(TStream* Stream, bool StreamHeader) {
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
      IEReadTIFFStream(fWorkBitmap, S, pages, fParams.get(), P, false, mask, !StreamHeader, false, false);
    } catch (...) {
      delete mask;
      throw;
    }
    if (StreamHeader) S->SetPosition(at + 12 + length);
    return mask;
  });
  return pages;
}

int32_t TPictorIO::LoadFromFileTIFF(const std::string& FileName) {
  if (HandOver(ierkFileFunc, [this, FileName] { LoadFromFileTIFF(FileName); })) return -1;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return 0;
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  Aborting = false;
  const int32_t pages = ReadTIFF(&fs, false);
  fParams->FileName = FileName;
  fParams->FileType = iefTIFF;
  UpdateAttachedView();
  return pages;
}

int32_t TPictorIO::LoadFromStreamTIFF(TStream* Stream) {
  if (HandOver(ierkStreamFunc, [this, Stream] { LoadFromStreamTIFF(Stream); })) return -1;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return 0;
  const int32_t pages = ReadTIFF(Stream, StreamHeaders);
  fParams->FileName.clear();
  fParams->FileType = iefTIFF;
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
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStreamRawPixels(&fs);
  fParams->FileName = FileName;
}
