// The TIFF reader: picks the page (and sub-IFD) of the chain, reads its tags,
// the EXIF and GPS IFDs and the metadata blocks into the parameters, chooses
// the pixel format, checks the page's size against its data and has the
// strips or tiles decoded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace tifffilt_read_cpp {

// TIFFCompression of a Compression tag value.
uint8_t CompressionKind(int32_t Compression, int32_t T4Options) {
  switch (Compression) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (T4Options & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 32773: return 8;
    case 32946: return 9;
    case 8: return 10;
    default: return 11;
  }
}

// The palette of ColorMap: 2^B entries, red, green and blue planes one after
// the other; values past the tag's count read as 0. 16-bit values give their
// high bytes unless every value fits 8 bits.
void ReadPalette(const TTIFFIFDContext& C, TTIFFVars& V) {
  V.Palette.clear();
  if (V.BitsPerSample < 1 || V.BitsPerSample > 16 || IETIFFFindTag(C, 320) < 0) return;
  const int32_t n = 1 << V.BitsPerSample;
  std::vector<int32_t> map;
  IETIFFGetTagArray(C, map, 320);
  auto at = [&](int32_t i) { return size_t(i) < map.size() ? map[size_t(i)] & 0xFFFF : 0; };
  bool eight = true;
  for (int32_t i = 0; i < 3 * n && eight; i++) eight = at(i) < 256;
  V.Palette.resize(size_t(n));
  for (int32_t i = 0; i < n; i++) {
    auto c = [&](int32_t v) { return uint8_t(eight ? v : v >> 8); };
    V.Palette[size_t(i)] = TIEColorTripleRec{c(at(2 * n + i)), c(at(n + i)), c(at(i))};
  }
}

// The largest number of bytes one byte of compressed data can become.
int64_t Expansion(const TTIFFVars& V, int64_t RowBytes) {
  switch (V.Compression) {
    case 1: return 1;
    case 32773: return 64;
    case 5: return 4096;
    case 8: case 32946: return 1032;
    case 2: case 3: case 4: return 8 * RowBytes;  // eight rows a byte
    case 6: case 7: return 1024;  // JPEG: far more than a flat picture reaches
    default: return 0;
  }
}

// False when the page's strips or tiles cannot hold Width x Length pixels
// under their compression's largest expansion: such a page is refused before
// its bitmap is allocated.
bool DataCanHoldPage(const TTIFFVars& V, bool Tiles) {
  if (V.ImageWidth <= 0 || V.ImageLength <= 0 || V.SamplesPerPixel < 1 || V.SamplesPerPixel > 64 ||
      V.BitsPerSample < 1 || V.BitsPerSample > 64)
    return false;
  // Never more than one picture may take.
  if (double(V.ImageWidth) * V.ImageLength * 6 > double(PictureMemoryLimit())) return false;
  const std::vector<int32_t>& off = Tiles && !V.TileOffsets.empty() ? V.TileOffsets : V.StripOffsets;
  const std::vector<int32_t>& cnt = Tiles && !V.TileOffsets.empty() ? V.TileByteCounts : V.StripByteCounts;
  const int64_t rowBytes = IETIFFRowBytes(V, V.ImageWidth) * (V.PlanarConfiguration == 2 ? V.SamplesPerPixel : 1);
  const double need = double(rowBytes) * V.ImageLength;
  const int64_t factor = Expansion(V, std::max<int64_t>(rowBytes, 1));
  if (factor == 0) return true;
  int64_t have = 0;
  for (size_t i = 0; i < off.size() && double(have) < need; i++) have += IETIFFBlockBytes(V, off, cnt, i);
  have = std::min(have, V.StreamSize);
  return double(have) * double(factor) >= need;
}

TIEPixelFormat ChoosePixelFormat(const TTIFFVars& V) {
  const int32_t b = V.BitsPerSample, s = V.SamplesPerPixel, p = V.Photometric;
  const bool native = V.Params->NativePixelFormat;
  if (b == 1 && s == 1 && p != 3) return ie1g;
  if ((native || V.GreyAs8Bit) && b == 8 && s == 1 && (p == 0 || p == 1)) return ie8g;
  if (native) {
    if (b == 8 && s == 1 && p == 3) return ie8p;
    if (b == 16 && s == 1 && (p == 0 || p == 1)) return ie16g;
    if (b == 8 && s >= 4 && p == 5) return ieCMYK;
    if (b == 16 && s == 4 && p == 5) return ieCMYK;
    if (b == 16 && s == 3 && p == 2) return ieRGB48;
  }
  return ie24RGB;
}

void ReadMetadataBlocks(const TTIFFIFDContext& C, TIOParamsVals& P) {
  const std::vector<uint8_t> iptc = IETIFFGetTagData(C, 33723);
  if (iptc.empty()) P.IPTCList->Clear();
  else P.IPTCList->LoadFromBuffer(iptc.data(), int32_t(iptc.size()));
  P.XMPPacket.clear();
  if (const int32_t i = IETIFFFindTag(C, 700); i >= 0 && (C.IFD[size_t(i)].Type == tiffBYTE ||
                                                          C.IFD[size_t(i)].Type == tiffUNDEFINED)) {
    const std::vector<uint8_t> xmp = IETIFFGetTagData(C, 700);
    P.XMPPacket.assign(xmp.begin(), xmp.end());
  }
  P.ImagingAnnotations.reset();
  const std::vector<uint8_t> annot = IETIFFGetTagData(C, 32932);
  if (!annot.empty()) P.GetImagingAnnot()->LoadFromBuffer(annot.data(), int32_t(annot.size()));
  const std::vector<uint8_t> icc = IETIFFGetTagData(C, 34675);
  if (!icc.empty()) P.GetInputICCProfile()->LoadFromBuffer(icc.data(), int32_t(icc.size()));
}

// Tags of the page into the state and the parameters.
bool ReadPageTags(const TTIFFIFDContext& C, const TTIFFIFDContext& Exif, const TTIFFIFDContext& Gps, bool HasExif,
                  bool HasGps, TTIFFVars& V, int32_t PageCount) {
  TIOParamsVals& P = *V.Params;
  V.ImageWidth = IETIFFGetTagValue(C, 256, 0);
  V.ImageLength = IETIFFGetTagValue(C, 257, 0);
  V.SamplesPerPixel = IETIFFGetTagValue(C, 277, 1);
  V.Compression = IETIFFGetTagValue(C, 259, 1);
  V.Photometric = IETIFFGetTagValue(C, 262, 2);
  V.PlanarConfiguration = IETIFFGetTagValue(C, 284, 1);
  // With one sample a pixel both arrangements are the same.
  if (V.SamplesPerPixel == 1 && V.PlanarConfiguration == 2) V.PlanarConfiguration = 1;
  V.Orientation = IETIFFGetTagValue(C, 274, 1);
  V.FillOrder = IETIFFGetTagValue(C, 266, 1);
  V.RowsPerStrip = IETIFFGetTagValue(C, 278, V.ImageLength);
  if (V.RowsPerStrip == -1 || V.RowsPerStrip <= 0) V.RowsPerStrip = V.ImageLength;
  V.TileWidth = IETIFFGetTagValue(C, 322, -1);
  V.TileLength = IETIFFGetTagValue(C, 323, -1);
  IETIFFGetTagArray(C, V.StripOffsets, 273);
  IETIFFGetTagArray(C, V.StripByteCounts, 279);
  IETIFFGetTagArray(C, V.TileOffsets, 324);
  IETIFFGetTagArray(C, V.TileByteCounts, 325);
  V.XResolution = IETIFFGetRational(C, 282);
  V.YResolution = IETIFFGetRational(C, 283);
  V.XPosition = IETIFFGetRational(C, 286);
  V.YPosition = IETIFFGetRational(C, 287);
  V.ResolutionUnit = IETIFFGetTagValue(C, 296, 2);
  V.Predictor = IETIFFGetTagValue(C, 317, 1);
  V.T4Options = IETIFFGetTagValue(C, 292, 0);
  V.T6Options = IETIFFGetTagValue(C, 293, 0);
  // Both tags hold a value a sample (ExtraSamples one an extra sample): the
  // first one counts. Three or more values lie outside the entry.
  V.ExtraSamples = IETIFFFindTag(C, 338) >= 0 ? IETIFFGetTagValueN(C, 338, 0) : 0;
  V.SampleFormat = IETIFFFindTag(C, 339) >= 0 ? IETIFFGetTagValueN(C, 339, 0) : 1;
  V.JPEGProc = IETIFFGetTagValue(C, 512, 0);
  V.JPEGInterchangeFormat = IETIFFGetTagValue(C, 513, 0);
  V.JPEGInterchangeFormatLength = IETIFFGetTagValue(C, 514, 0);
  V.JPEGTables = IETIFFGetTagData(C, 347);
  for (int32_t i = 0; i < 2; i++) {
    V.YCbCrSubsampling[i] = IETIFFFindTag(C, 530) >= 0 ? IETIFFGetTagValueN(C, 530, i) : 2;
    if (V.YCbCrSubsampling[i] == 0) V.YCbCrSubsampling[i] = 2;
  }
  IETIFFGetString(C, 305, V.Software);

  // Every sample of a pixel must have the same depth.
  std::vector<int32_t> bits;
  if (IETIFFGetTagArray(C, bits, 258) == 0) V.BitsPerSample = IETIFFFindTag(C, 258) >= 0 ? 0 : 1;
  else {
    V.BitsPerSample = bits[0];
    for (int32_t b : bits)
      if (b != bits[0]) return false;
  }
  // Bilevel fax pages without a photometric tag are white-is-zero.
  if (V.SamplesPerPixel == 1 && V.BitsPerSample == 1 && V.Compression >= 2 && V.Compression <= 4 &&
      IETIFFFindTag(C, 262) < 0)
    V.Photometric = 0;
  ReadPalette(C, V);

  P.BitsPerSample = V.BitsPerSample;
  P.SamplesPerPixel = V.SamplesPerPixel;
  P.Width = V.ImageWidth;
  P.Height = V.ImageLength;
  P.TIFFLittleEndian = V.LittleEndian;
  P.SetImageCount(PageCount);
  P.SetTIFFOrientation(V.Orientation);
  P.TIFFCompression = CompressionKind(V.Compression, V.T4Options);
  if (V.Photometric >= 0 && V.Photometric <= 6) P.TIFFPhotometric = uint8_t(V.Photometric);
  else if (V.Photometric == 8) P.TIFFPhotometric = 7;
  P.TIFFPlanarConfig = V.PlanarConfiguration;
  IETIFFGetString(C, 269, P.TIFFDocumentName);
  IETIFFGetString(C, 270, P.TIFFImageDescription);
  // The description is the EXIF one as well (as the EXIF block's reader
  // files it), which a page with EXIF data is written back from.
  P.EXIFImageDescription = P.TIFFImageDescription;
  IETIFFGetString(C, 285, P.TIFFPageName);
  P.TIFFPageNumber = IETIFFFindTag(C, 297) >= 0 ? IETIFFGetTagValueN(C, 297, 0) : -1;
  P.TIFFPageTotal = IETIFFFindTag(C, 297) >= 0 ? IETIFFGetTagValueN(C, 297, 1) : -1;
  P.TIFFFillOrder = V.FillOrder;
  IETIFFGetString(C, 271, P.EXIFMake);
  IETIFFGetString(C, 272, P.EXIFModel);
  IETIFFGetString(C, 306, P.EXIFDateTime);
  P.EXIFResolutionUnit = V.ResolutionUnit;
  P.EXIFSoftware = V.Software;
  IETIFFGetWideString(C, 40091, P.EXIFXPTitle);
  IETIFFGetWideString(C, 40092, P.EXIFXPComment);
  IETIFFGetWideString(C, 40093, P.EXIFXPAuthor);
  IETIFFGetWideString(C, 40094, P.EXIFXPKeywords);
  IETIFFGetWideString(C, 40095, P.EXIFXPSubject);
  IETIFFGetString(C, 315, P.EXIFArtist);
  for (int32_t i = 0; i < 2; i++) P.SetEXIFWhitePoint(i, IETIFFGetRationalN(C, 318, i));
  for (int32_t i = 0; i < 6; i++) P.SetEXIFPrimaryChromaticities(i, IETIFFGetRationalN(C, 319, i));
  for (int32_t i = 0; i < 3; i++) P.SetEXIFYCbCrCoefficients(i, IETIFFGetRationalN(C, 529, i));
  P.EXIFYCbCrPositioning = IETIFFGetTagValue(C, 531, 0);
  for (int32_t i = 0; i < 6; i++) P.SetEXIFReferenceBlackWhite(i, IETIFFGetRationalN(C, 532, i));
  IETIFFGetString(C, 33432, P.EXIFRightsNotice);
  if (HasExif) {
    IETIFFReadFieldTags(Exif, IETIFFExifTags(), P);
    std::string comment;
    IETIFFGetString(Exif, 37510, comment);
    P.EXIFUserCommentCode = comment.substr(0, std::min<size_t>(8, comment.size()));
    P.EXIFUserComment = comment.size() > 8 ? comment.substr(8) : std::string();
    IETIFFLoadTagsHandler(Exif, 37500, P.EXIFMakerNote.get());
  }
  if (HasGps) IETIFFReadFieldTags(Gps, IETIFFGPSTags(), P);
  P.FreeFilePalette();
  if (!V.Palette.empty()) P.SetFilePalette(V.Palette.data(), int32_t(V.Palette.size()));
  ReadMetadataBlocks(C, P);

  const double f = V.ResolutionUnit == 3 ? 2.54 : 1.0;
  if (V.XResolution != 0 || V.YResolution != 0) {
    P.SetEXIFXResolution(V.XResolution * f);
    P.SetEXIFYResolution(V.YResolution * f);
  }
  P.DpiX = Trunc(V.XResolution * f);
  P.DpiY = Trunc(V.YResolution * f);
  P.TIFFXPosition = Trunc(V.XPosition * f);
  P.TIFFYPosition = Trunc(V.YPosition * f);
  return true;
}

void Abort(TIEProgressRec& Progress, const char* Reason) { IERefuseFile(Progress, Reason); }

bool Aborted(const TIEProgressRec& Progress) { return Progress.Aborting && *Progress.Aborting; }

// Frees the input profile's colour transform when the read ends, however it
// ends (the profile then counts as applied).
struct TICCGuard {
  TIOParamsVals* Params;
  ~TICCGuard() {
    if (Params && Params->InputICCProfile && Params->InputICCProfile->HasTransform())
      Params->InputICCProfile->FreeTransform();
  }
};

// Restores the bitmap's row access however the decoding ends.
struct TAccessGuard {
  TIEBitmap* Bitmap;
  TIEDataAccess Saved;
  ~TAccessGuard() { Bitmap->Access = Saved; }
};

}  // namespace tifffilt_read_cpp

using namespace tifffilt_read_cpp;

void IEReadTIFFStream(TIEBitmap* Bitmap, TStream* Stream, int32_t& PageCount, TIOParamsVals* Params,
                      TIEProgressRec& Progress, bool ParamsOnly, TIEMask*& AlphaMask, bool RelativeToStart,
                      bool IgnoreAlpha, bool IsThumbnail, TIETIFFDirectoryIndex* Directories, bool GreyAs8Bit) {
  const int64_t base = RelativeToStart ? Stream->Position() : 0;
  uint8_t h[8];
  if (Stream->Read(h, 8) != 8) {
    Abort(Progress, "The file is truncated");
    return;
  }
  TTIFFVars V;
  if (h[0] == 'I' && h[1] == 'I') V.LittleEndian = true;
  else if (h[0] == 'M' && h[1] == 'M') V.LittleEndian = false;
  else {
    Abort(Progress, "This is not a TIFF file");
    return;
  }
  const bool le = V.LittleEndian;
  // 43 marks the 64-bit layout, whose offsets this reader does not take.
  if ((le ? IEGetU16LE(h + 2) : IEGetU16BE(h + 2)) == 43) {
    Abort(Progress, "Unsupported TIFF layout (64-bit offsets)");
    return;
  }
  const uint32_t first = le ? IEGetU32LE(h + 4) : IEGetU32BE(h + 4);
  if (first == 0) return;

  TTIFFIFDContext main, exif, gps;
  main.LittleEndian = exif.LittleEndian = gps.LittleEndian = le;
  main.Stream = exif.Stream = gps.Stream = Stream;
  // Taken once: on a file every size asked of the stream costs seeks, and
  // every tag, strip and tile is checked against it.
  V.StreamSize = Stream->Size();
  main.StreamSize = exif.StreamSize = gps.StreamSize = V.StreamSize;
  main.StartOffset = base;
  const int32_t page = Params ? Params->TIFFPageIndex : -1;
  const bool found = IETIFFLoadIFD(page, first, main, PageCount, Directories);
  if (!Params || !found) return;
  if (Params->TIFFSubIFDIndex >= 0) {
    const int32_t sub = IETIFFGetTagValueN(main, 330, Params->TIFFSubIFDIndex);
    if (sub > 0) {
      int32_t subCount = 0;
      IETIFFLoadIFD(0, sub, main, subCount);
    }
  }
  const int32_t exifAt = IETIFFGetTagValue(main, 34665, 0);
  int32_t n = 0;
  const bool hasExif = exifAt > 0 && IETIFFLoadIFD(0, exifAt, exif, n);
  if (exifAt > 0) Params->EXIFPresent = true;
  const int32_t gpsAt = IETIFFGetTagValue(main, 34853, 0);
  const bool hasGps = gpsAt > 0 && IETIFFLoadIFD(0, gpsAt, gps, n);

  TICCGuard icc{Params};
  V.Stream = Stream;
  V.Base = base;
  V.Params = Params;
  V.IgnoreAlpha = IgnoreAlpha;
  V.GreyAs8Bit = GreyAs8Bit;
  if (!ReadPageTags(main, exif, gps, hasExif, hasGps, V, PageCount)) {
    Abort(Progress, "The TIFF directory is damaged or truncated");
    return;
  }
  if ((Params->Width == 0 || Params->Height == 0) && !IsThumbnail) {
    Abort(Progress, "The TIFF page gives no image size");
    return;
  }
  if (V.Compression == 5) {
    V.LZWDecoder = Params->TIFFLZWDecoder ? Params->TIFFLZWDecoder : IEDefaultTIFFLZWDecoder;
    if (!V.LZWDecoder) {
      Abort(Progress, "No LZW decoder is available");
      return;
    }
  }
  if (ParamsOnly) return;

  if (!IgnoreAlpha && ((V.SamplesPerPixel == 4 && V.ExtraSamples == 2) ||
                       (V.SamplesPerPixel == 2 && V.BitsPerSample == 8) ||
                       (V.SamplesPerPixel == 4 && V.Photometric == 2))) {
    if (!AlphaMask) AlphaMask = new TIEMask();
  }
  V.AlphaMask = AlphaMask;
  // The alpha channel's mask is sized only once the page's size has passed
  // the checks below, so a header cannot ask for an outsized mask.
  auto allocateAlpha = [&] {
    if (AlphaMask && V.ImageWidth > 0 && V.ImageLength > 0 &&
        double(V.ImageWidth) * V.ImageLength <= double(PictureMemoryLimit())) {
      AlphaMask->AllocateBits(V.ImageWidth, V.ImageLength, 8);
      AlphaMask->Fill(255);
    }
  };

  TAccessGuard access{Bitmap, Bitmap->Access};
  Bitmap->Access = iedWrite;
  if (IsThumbnail && (V.ImageWidth > IEMaxThumbnailSide || V.ImageLength > IEMaxThumbnailSide)) {
    Abort(Progress, "The thumbnail is too large");
    return;
  }
  if ((V.Compression == 6 || V.JPEGInterchangeFormat != 0) && V.JPEGProc < 2) {
    if (!V.StripByteCounts.empty() && !DataCanHoldPage(V, false)) {
      Abort(Progress, "The file is truncated");
      return;
    }
    allocateAlpha();
    IETIFFReadOldJPEG(V, Bitmap, Progress);
  } else {
    if (V.ImageWidth <= 0 || V.ImageLength <= 0) {
      Abort(Progress, "The TIFF page gives no image size");
      return;
    }
    const bool tiles = V.TileWidth > 0 || V.TileLength > 0;
    // Layouts the decoding does not place, and pages whose data cannot
    // hold their size, are refused before anything is allocated.
    if (!IETIFFLayoutSupported(V) || !DataCanHoldPage(V, tiles)) {
      Abort(Progress, !IETIFFLayoutSupported(V) ? "Unsupported compression or sample layout" : "The file is truncated");
      return;
    }
    allocateAlpha();
    const TIEPixelFormat format = ChoosePixelFormat(V);
    // A grey page of one 8-bit sample a pixel in strips has every byte of
    // its rows written by the decoding, the rows it does not reach cleared:
    // its memory is not cleared before.
    const bool whole = !IsThumbnail && !tiles && !V.StripOffsets.empty() && V.Compression != 7 &&
                       V.PlanarConfiguration == 1 &&
                       V.SamplesPerPixel == 1 && V.BitsPerSample == 8 && (V.Photometric == 0 || V.Photometric == 1) &&
                       (format == ie8g || format == ie24RGB);
    if (whole)
      Bitmap->AllocateForOverwrite(V.ImageWidth, V.ImageLength, format);
    else
      Bitmap->Allocate(V.ImageWidth, V.ImageLength, format);
    if (format == ie8p)
      for (int32_t i = 0; i < 256 && i < int32_t(V.Palette.size()); i++) Bitmap->SetPaletteEntry(i, V.Palette[size_t(i)]);
    if (IsThumbnail) Bitmap->Fill(0);
    if (tiles) {
      if (!V.TileOffsets.empty()) IETIFFReadTiles(V, Bitmap, Progress, false);
      else if (!V.StripOffsets.empty()) IETIFFReadTiles(V, Bitmap, Progress, true);
    } else if (!V.StripOffsets.empty()) {
      IETIFFReadStrips(V, Bitmap, Progress);
    }
  }
  if (Params->TIFFAutoOrient && !Aborted(Progress)) IEAdjustOrientation(Bitmap, Params->TIFFOrientation);
}
