// The TIFF writer: settling the page layout from the parameters, the strip
// writer with its compressions, old-style JPEG pages, the metadata and EXIF
// tags, and the insertion of a page into an existing file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/iemarkers.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/iezlib.h"
#include "imagelib/filters/tifccitt.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/tifffilt_write.h"
#include "imagelib/filters/tiflzw.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace tifffilt_write_cpp {

// Output kinds of a page.
enum TKind { okBilevel = 0, okGray = 1, okRGB = 2, okPalette = 3, okCMYK = 5, okYCbCr = 6, okLab = 7 };

// Fax compression codes.
bool IsFaxCode(int32_t Code) { return Code == 2 || Code == 3 || Code == 4; }

// The state of one call: output stream, abort flag and the tag list.
class TWriter {
 public:
  TWriter(TStream* Stream, bool& Aborting) : fStream(Stream), fAborting(Aborting) {}

  TStream* Stream() const { return fStream; }
  bool& Aborting() { return fAborting; }
  std::vector<TTIFFTagEntry>& Tags() { return fTags; }

  // Whole coded strips can pass 2 GB, more than one safe write takes: they
  // go in pieces of at most 1 GB.
  void Write(const void* Data, int64_t Count) {
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Count > 0 && !fAborting) {
      const int32_t n = int32_t(std::min<int64_t>(Count, int64_t(1) << 30));
      IESafeWrite(fStream, fAborting, p, n);
      p += n;
      Count -= n;
    }
  }
  void WriteU16(uint16_t V) {
    uint8_t b[2] = {uint8_t(V), uint8_t(V >> 8)};
    Write(b, 2);
  }
  void WriteU32(uint32_t V) {
    uint8_t b[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
    Write(b, 4);
  }
  // Moves to an even position, writing a zero byte when it is odd.
  void AlignEven() {
    if (fStream->Position() & 1) {
      const uint8_t zero = 0;
      Write(&zero, 1);
    }
  }
  uint32_t Position() const { return uint32_t(fStream->Position()); }

  // An entry whose Count values of Type are in Data: in the entry when they
  // fit in 4 bytes, else written now at the next even position.
  void Add(std::vector<TTIFFTagEntry>& List, uint16_t Tag, uint16_t Type, uint32_t Count, const void* Data) {
    TTIFFTagEntry e;
    e.Tag = Tag;
    e.Type = Type;
    e.Count = Count;
    const int64_t bytes = int64_t(Count) * IETIFFTypeSize(Type);
    if (bytes <= 4) {
      uint8_t v[4] = {};
      if (bytes > 0) std::memcpy(v, Data, size_t(bytes));
      e.Value = IEGetU32LE(v);
    } else {
      AlignEven();
      e.Value = Position();
      Write(Data, bytes);
    }
    List.push_back(e);
  }
  void Add(uint16_t Tag, uint16_t Type, uint32_t Count, const void* Data) { Add(fTags, Tag, Type, Count, Data); }

  void AddShorts(std::vector<TTIFFTagEntry>& List, uint16_t Tag, const std::vector<uint16_t>& V) {
    std::vector<uint8_t> b;
    for (uint16_t x : V) b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8)});
    Add(List, Tag, tiffSHORT, uint32_t(V.size()), b.data());
  }
  void AddShort(std::vector<TTIFFTagEntry>& List, uint16_t Tag, uint32_t V) {
    // Values that a SHORT cannot hold are written as a LONG.
    if (V > 0xFFFF) AddLongs(List, Tag, {V});
    else AddShorts(List, Tag, {uint16_t(V)});
  }
  void AddShort(uint16_t Tag, uint32_t V) { AddShort(fTags, Tag, V); }
  void AddLongs(std::vector<TTIFFTagEntry>& List, uint16_t Tag, const std::vector<uint32_t>& V) {
    std::vector<uint8_t> b;
    for (uint32_t x : V) b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    Add(List, Tag, tiffLONG, uint32_t(V.size()), b.data());
  }
  void AddLong(uint16_t Tag, uint32_t V) { AddLongs(fTags, Tag, {V}); }
  // Pairs of numerator and denominator.
  void AddRationals(std::vector<TTIFFTagEntry>& List, uint16_t Tag, uint16_t Type, const std::vector<int32_t>& ND) {
    std::vector<uint8_t> b;
    for (int32_t x : ND) {
      const uint32_t u = uint32_t(x);
      b.insert(b.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
    }
    Add(List, Tag, Type, uint32_t(ND.size() / 2), b.data());
  }
  // Doubles through IEDoubleToRational.
  void AddDoubles(std::vector<TTIFFTagEntry>& List, uint16_t Tag, const double* V, int32_t N, bool Signed = false) {
    std::vector<int32_t> nd;
    for (int32_t i = 0; i < N; ++i) {
      int32_t n = 0, d = 1;
      IEDoubleToRational(Signed ? V[i] : std::max(V[i], 0.0), n, d);
      nd.push_back(n);
      nd.push_back(d);
    }
    AddRationals(List, Tag, Signed ? tiffSRATIONAL : tiffRATIONAL, nd);
  }
  // A zero-terminated ASCII value, only when S is not empty.
  void AddAscii(std::vector<TTIFFTagEntry>& List, uint16_t Tag, const std::string& S) {
    if (S.empty()) return;
    std::string z = S;
    z.push_back('\0');
    Add(List, Tag, tiffASCII, uint32_t(z.size()), z.data());
  }
  void AddAscii(uint16_t Tag, const std::string& S) { AddAscii(fTags, Tag, S); }
  // An ASCII value held in the entry: count = length, at most 4 characters,
  // written also when empty.
  void AddAsciiInEntry(std::vector<TTIFFTagEntry>& List, uint16_t Tag, const std::string& S) {
    const std::string t = S.substr(0, 4);
    Add(List, Tag, tiffASCII, uint32_t(t.size()), t.data());
  }
  // UTF-16LE text with a final zero character (the Windows XP tags).
  void AddWide(uint16_t Tag, const std::u16string& W) {
    if (W.empty()) return;
    std::vector<uint8_t> b;
    for (char16_t c : W) b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
    b.insert(b.end(), {0, 0});
    Add(Tag, tiffBYTE, uint32_t(b.size()), b.data());
  }

  // Writes a directory at the next even position: entry count, entries in
  // ascending tag order, the next-directory link. Returns its position.
  uint32_t WriteIFD(std::vector<TTIFFTagEntry>& List, uint32_t Link) {
    std::stable_sort(List.begin(), List.end(), [](const TTIFFTagEntry& a, const TTIFFTagEntry& b) { return a.Tag < b.Tag; });
    AlignEven();
    const uint32_t pos = Position();
    WriteU16(uint16_t(List.size()));
    for (const TTIFFTagEntry& e : List) {
      WriteU16(e.Tag);
      WriteU16(e.Type);
      WriteU32(e.Count);
      WriteU32(e.Value);
    }
    WriteU32(Link);
    return pos;
  }

 private:
  TStream* fStream;
  bool& fAborting;
  std::vector<TTIFFTagEntry> fTags;
};

// ---------------------------------------------------------------------------
// Metadata and EXIF tags

// The maker note kept by the parameters, as a directory block whose entries
// point at stream positions: entries with data of 1024 bytes or more, of an
// unknown type or with data outside the handler's stream are left out.
void AddMakerNote(TWriter& W, std::vector<TTIFFTagEntry>& List, TIETagsHandler& Handler) {
  TMemoryStream& data = Handler.Data();
  const int64_t size = data.Size();
  if (size < 12) return;
  const TIETIFFTagsContext& ctx = Handler.Context();
  const uint8_t* mem = static_cast<const uint8_t*>(data.Memory());
  struct TKept {
    TTIFFTagEntry E;
    int64_t Bytes;
  };
  std::vector<TKept> kept;
  for (int32_t i = 0; i < ctx.NumTags; ++i) {
    const uint8_t* p = ctx.IFD.data() + size_t(i) * 12;
    TTIFFTagEntry e{IEGetU16LE(p), IEGetU16LE(p + 2), IEGetU32LE(p + 4), IEGetU32LE(p + 8)};
    const int32_t ts = IETIFFTypeSize(e.Type);
    if (ts == 0) continue;
    const int64_t bytes = int64_t(e.Count) * ts;
    if (bytes >= 1024) continue;
    if (bytes > 4 && int64_t(e.Value) + bytes > size) continue;
    kept.push_back({e, bytes});
  }
  if (kept.empty()) return;
  W.AlignEven();
  const uint32_t base = W.Position();
  std::vector<uint8_t> block(2 + kept.size() * 12, 0);
  block[0] = uint8_t(kept.size());
  block[1] = uint8_t(kept.size() >> 8);
  for (size_t i = 0; i < kept.size(); ++i) {
    TTIFFTagEntry& e = kept[i].E;
    if (kept[i].Bytes > 4) {
      if (block.size() & 1) block.push_back(0);
      const uint32_t at = uint32_t(block.size());
      block.insert(block.end(), mem + e.Value, mem + e.Value + kept[i].Bytes);
      e.Value = base + at;
    }
    uint8_t* q = block.data() + 2 + i * 12;
    const uint32_t fields[2] = {e.Count, e.Value};
    q[0] = uint8_t(e.Tag), q[1] = uint8_t(e.Tag >> 8), q[2] = uint8_t(e.Type), q[3] = uint8_t(e.Type >> 8);
    for (int k = 0; k < 2; ++k)
      for (int b = 0; b < 4; ++b) q[4 + k * 4 + b] = uint8_t(fields[k] >> (8 * b));
  }
  W.Add(List, 37500, tiffUNDEFINED, uint32_t(block.size()), block.data());
}

// The fields of an EXIF or GPS tag table, each as the table says.
void AddFieldTags(TWriter& W, std::vector<TTIFFTagEntry>& List, const std::vector<TIETIFFFieldTag>& Table,
                  TIOParamsVals& P) {
  using K = TIETIFFFieldKind;
  for (const TIETIFFFieldTag& t : Table) {
    const bool unsetOk = t.When != TIETIFFWriteWhen::NotMinus1;
    switch (t.Kind) {
      case K::Integer:
        if (unsetOk || P.*t.IntField != -1) W.AddShort(List, t.Tag, uint32_t(P.*t.IntField));
        break;
      case K::Integers2:
        W.AddShorts(List, t.Tag, {uint16_t((P.*t.Ints2Field)[0]), uint16_t((P.*t.Ints2Field)[1])});
        break;
      case K::Double:
        if (unsetOk || P.*t.DoubleField != -1.0)
          W.AddDoubles(List, t.Tag, &(P.*t.DoubleField), 1, t.WriteType == tiffSRATIONAL);
        break;
      case K::Doubles3: W.AddDoubles(List, t.Tag, (P.*t.Doubles3Field).data(), 3); break;
      case K::String: W.AddAscii(List, t.Tag, P.*t.StringField); break;
      case K::ShortString: {
        const std::string& v = P.*t.StringField;
        if (t.When == TIETIFFWriteWhen::NotEmpty && v.empty()) break;
        if (&Table == &IETIFFGPSTags() && t.Tag == 5) {
          // The altitude reference is one byte: 0 above sea level, 1 below.
          const uint8_t b = v.empty() ? 0 : uint8_t(v[0] == '1' ? 1 : v[0] == '0' ? 0 : v[0]);
          W.Add(List, t.Tag, tiffBYTE, 1, &b);
        } else {
          W.AddAsciiInEntry(List, t.Tag, v);
        }
        break;
      }
      case K::Version: {
        std::string bytes;
        IEVersionTextToBytes(P.*t.StringField, bytes);
        bytes.resize(4, '\0');
        W.Add(List, t.Tag, tiffBYTE, 4, bytes.data());
        break;
      }
    }
  }
}

void AddEXIFTags(TWriter& W, TIOParamsVals& P) {
  W.AddAscii(270, P.EXIFImageDescription);
  if (P.EXIFXResolution != 0) W.AddRationals(W.Tags(), 282, tiffRATIONAL, {int32_t(Trunc(P.EXIFXResolution)), 1});
  if (P.EXIFYResolution != 0) W.AddRationals(W.Tags(), 283, tiffRATIONAL, {int32_t(Trunc(P.EXIFYResolution)), 1});
  W.AddShort(274, uint32_t(P.TIFFOrientation));
  W.AddShort(296, 2);
  W.AddAscii(305, P.EXIFSoftware);
  W.AddWide(40091, P.EXIFXPTitle);
  W.AddWide(40092, P.EXIFXPComment);
  W.AddWide(40093, P.EXIFXPAuthor);
  W.AddWide(40094, P.EXIFXPKeywords);
  W.AddWide(40095, P.EXIFXPSubject);
  W.AddAscii(315, P.EXIFArtist);
  W.AddAscii(271, P.EXIFMake);
  W.AddAscii(272, P.EXIFModel);
  W.AddAscii(306, P.EXIFDateTime);
  W.AddDoubles(W.Tags(), 318, P.EXIFWhitePoint.data(), 2);
  W.AddShort(531, uint32_t(P.EXIFYCbCrPositioning));
  W.AddDoubles(W.Tags(), 319, P.EXIFPrimaryChromaticities.data(), 6);
  W.AddDoubles(W.Tags(), 529, P.EXIFYCbCrCoefficients.data(), 3);
  W.AddDoubles(W.Tags(), 532, P.EXIFReferenceBlackWhite.data(), 6);
  W.AddAscii(33432, P.EXIFRightsNotice);

  // The EXIF directory, written at once; the maker note and the user
  // comment are not in the table.
  std::vector<TTIFFTagEntry> x;
  AddFieldTags(W, x, IETIFFExifTags(), P);
  if (P.EXIFMakerNote) AddMakerNote(W, x, *P.EXIFMakerNote);
  if (!P.EXIFUserComment.empty() || !P.EXIFUserCommentCode.empty())
    W.AddAscii(x, 37510, P.EXIFUserCommentCode + P.EXIFUserComment);
  W.AddLong(34665, W.WriteIFD(x, 0));

  if (P.EXIFGPSVersionID.empty()) return;
  std::vector<TTIFFTagEntry> g;
  AddFieldTags(W, g, IETIFFGPSTags(), P);
  W.AddLong(34853, W.WriteIFD(g, 0));
}

}  // namespace tifffilt_write_cpp

using namespace tifffilt_write_cpp;

void IEDoubleToRational(double Value, int32_t& Numerator, int32_t& Denominator) {
  if (!std::isfinite(Value)) {
    Numerator = 0;
    Denominator = 1;
    return;
  }
  constexpr double kLimit = 2147483640.0;
  int32_t den = 1000000;
  while (den > 1 && std::fabs(Value) * den > kLimit) den /= 10;
  const double n = std::clamp(std::round(Value * den), -kLimit, kLimit);
  Numerator = int32_t(n);
  Denominator = den;
}

namespace tifffilt_write_cpp {

// The settled layout of a page.
struct TPage {
  TIEBitmap* Work = nullptr;  // the bitmap or a converted copy
  std::unique_ptr<TIEBitmap> Copy;
  int32_t Code = 1;           // TIFF compression code
  bool TwoD = false;          // Group 3 two-dimensional
  int32_t FillOrder = 1;
  TKind Kind = okRGB;
  int32_t Predictor = 1;
  int32_t Bits = 8;           // BitsPerSample of grey and palette pages
  bool Alpha = false;         // a fourth, alpha sample
  int32_t JPEGQuality = 80;
  uint8_t JPEGColorSpace = 2;
  std::unique_ptr<TIEQuantizer> Quantizer;
  std::vector<TIEColorTripleRec> Palette;
  TIETIFFLZWEncodeProc LZW = nullptr;
};

// True when the alpha channel holds a value other than 255.
bool HasTransparency(TIEBitmap* Bitmap) {
  if (!Bitmap->HasAlphaChannel()) return false;
  TIEBitmap* a = Bitmap->AlphaChannel();
  TIEAccessScope read(a, iedRead);
  const int32_t w = a->Width();
  for (int32_t y = 0; y < a->Height(); ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(a->Scanline(y));
    for (int32_t x = 0; x < w; ++x)
      if (p[x] != 255) return true;
  }
  return false;
}

void UseCopy(TPage& Page, TIEBitmap* Bitmap, TIEPixelFormat Format) {
  Page.Work = IEConvertedCopy(Bitmap, Format, Page.Copy);
}

// Settles sample layout, photometric interpretation and compression.
void Settle(TPage& Page, TIEBitmap* Bitmap, TIOParamsVals& P) {
  int32_t B = P.BitsPerSample, S = P.SamplesPerPixel, Ph = P.TIFFPhotometric;
  Page.Work = Bitmap;
  const bool oneBit = B == 1 && S == 1;
  if (!oneBit && Bitmap->PixelFormat() == ie1g) {
    UseCopy(Page, Bitmap, ie24RGB);
  } else if (oneBit && Bitmap->PixelFormat() != ie1g) {
    TIEColorTripleRec c0{}, c1{};
    Page.Copy.reset(IETwoColorsTo1Bit(Bitmap, c0, c1));
    if (Page.Copy) Page.Work = Page.Copy.get();
    else UseCopy(Page, Bitmap, ie1g);
  }
  TIEPixelFormat pf = Page.Work->PixelFormat();
  // Formats whose rows are not written as they are go through 24 bits:
  // floating-point and Lab images, and 8- or 16-bit images whose stored
  // depth or colour model differs from the page's.
  const bool quantized = S == 1 && ((B >= 2 && B <= 8) || B == 16);
  if (pf == ie32f || pf == ieCIELab || pf == ieNone) {
    UseCopy(Page, Page.Work, ie24RGB);
  } else if (pf == ie8p || pf == ie8g || pf == ie16g) {
    const bool fits = quantized && ((pf == ie8g && B == 8) || (pf == ie16g && B == 16) ||
                                    (pf == ie8p && B == 8 && !Page.Work->IsGrayScale()));
    if (!fits) UseCopy(Page, Page.Work, ie24RGB);
  }
  pf = Page.Work->PixelFormat();

  int32_t compression = P.TIFFCompression;
  if (quantized) {
    Page.Palette.assign(size_t(std::min(1 << std::min(B, 8), 256)), TIEColorTripleRec{});
    Page.Quantizer = std::make_unique<TIEQuantizer>(Page.Work, Page.Palette.data(), 0, int32_t(Page.Palette.size()),
                                                    -1, 0);
    if (compression != 5 && compression != 8 && compression != 9) compression = 0;
    if (Page.Work->IsGrayScale()) {
      Ph = 1;
    } else {
      Ph = 3;
      if (B == 16) B = 8;
    }
  }
  if (Ph == 3 && S > 1) Ph = 2;
  if (pf == ieRGB48) S = 3, B = 16, Ph = 2;
  if (B > 8 && S != 1) S = 3, B = 8, Ph = 2;
  if ((Ph == 0 || Ph == 1) && B == 8 && S == 3) Ph = 2;
  if (Ph == 2 && S == 1 && B == 1) Ph = 1;
  if (Ph == 6 && compression != 7) Ph = 2;
  if (Ph == 2 && S > 3) S = 3;
  if (pf == ieRGB48) S = 3, B = 16, Ph = 2;
  if (pf == ieCMYK) S = 4, B = 8, Ph = 5;

  switch (Ph) {
    case 0: case 1: Page.Kind = okGray; break;
    case 3: Page.Kind = okPalette; break;
    case 5: Page.Kind = okCMYK; S = 4; break;
    case 7: Page.Kind = okLab; break;
    default: Page.Kind = okRGB; break;
  }
  Page.LZW = P.TIFFLZWEncoder ? P.TIFFLZWEncoder : IEDefaultTIFFLZWEncoder;
  switch (compression) {
    case 1: Page.Code = 2; break;
    case 2: Page.Code = 3; break;
    case 3: Page.Code = 3, Page.TwoD = true; break;
    case 4: Page.Code = 4; break;
    case 5:
      Page.Code = Page.LZW ? 5 : 1;
      Page.Predictor = Page.LZW ? 2 : 1;
      break;
    case 6: case 7: {
      Page.Code = compression;
      Page.JPEGQuality = P.TIFFJPEGQuality;
      const uint8_t cs = P.TIFFJPEGColorSpace;
      Page.Kind = cs == 1 ? okGray : cs == 2 ? okYCbCr : cs == 3 ? okCMYK : okRGB;
      Page.JPEGColorSpace = cs <= 3 ? cs : 0;
      break;
    }
    case 8: Page.Code = 32773; break;
    case 9: case 10: Page.Code = 32946; break;
    default: Page.Code = 1; break;
  }
  if (IsFaxCode(Page.Code)) Page.Kind = okBilevel;
  Page.FillOrder = P.TIFFFillOrder == 2 ? 2 : 1;
  if (IsFaxCode(Page.Code) && pf != ie1g) {
    Page.Code = 1;
    Page.Kind = okGray;
  }
  // A 1-bit page is bilevel (fax) or grey, whatever the photometric said.
  if (pf == ie1g && Page.Kind != okBilevel) Page.Kind = okGray;
  // JPEG pages are coded from 24-bit rows.
  if ((Page.Code == 6 || Page.Code == 7) && pf != ie24RGB) {
    UseCopy(Page, Page.Work, ie24RGB);
    pf = ie24RGB;
  }
  if (Page.Kind == okPalette && !Page.Quantizer) Page.Kind = okRGB;
  if (Page.Kind == okGray && pf == ie24RGB && !Page.Quantizer && Page.Code != 6 && Page.Code != 7) Page.Kind = okRGB;
  if (!(B == 8 && (S == 1 || S == 3) && Page.Kind != okPalette && Page.Kind != okGray && !Page.Work->HasAlphaChannel()))
    Page.Predictor = 1;
  if (Page.Predictor == 2 && pf != ie24RGB) Page.Predictor = 1;
  Page.Bits = B;
  // Deflate and JPEG pages drop the alpha channel.
  Page.Alpha = pf == ie24RGB && Page.Kind == okRGB && (Page.Code == 1 || Page.Code == 5 || Page.Code == 32773) &&
               HasTransparency(Page.Work);
  if (IsFaxCode(Page.Code)) {
    if (Page.Work == Bitmap) UseCopy(Page, Bitmap, ie1g);
    IEInvertBitmap(Page.Work);
  }
}

// The parameters' compression value of the settled code.
uint8_t ParamsCompression(const TPage& Page, uint8_t Asked) {
  switch (Page.Code) {
    case 2: return 1;
    case 3: return Page.TwoD ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 32773: return 8;
    case 32946: return Asked == 10 ? 10 : 9;
    default: return 0;
  }
}

// What the page's tags say, also written back into the parameters.
int32_t SamplesOf(const TPage& Page) {
  const TIEPixelFormat pf = Page.Work->PixelFormat();
  if (pf == ie1g || Page.Kind == okGray || Page.Kind == okPalette) return 1;
  if (Page.Kind == okCMYK || pf == ieCMYK) return 4;
  if (Page.Alpha) return 4;
  return 3;
}

std::vector<uint16_t> BitsOf(const TPage& Page) {
  switch (Page.Work->PixelFormat()) {
    case ie1g: return {1};
    case ie8p: case ie8g: return {8};
    case ie16g: return {16};
    case ieCMYK: return {8, 8, 8, 8};
    case ieRGB48: return {16, 16, 16};
    default: break;
  }
  if (Page.Kind == okGray || Page.Kind == okPalette) {
    if (Page.Code == 6 || Page.Code == 7) return {8};
    return {uint16_t(Page.Bits)};
  }
  if (Page.Kind == okCMYK || Page.Alpha) return {8, 8, 8, 8};
  return {8, 8, 8};
}

uint16_t PhotometricOf(const TPage& Page) {
  if (Page.Work->PixelFormat() == ie1g) return Page.Kind == okBilevel ? 0 : 1;
  switch (Page.Kind) {
    case okGray: return 1;
    case okPalette: return 3;
    case okCMYK: return 5;
    case okYCbCr: return 6;
    case okLab: return 8;
    default: return Page.Work->PixelFormat() == ieCMYK ? 5 : 2;
  }
}

// PackBits of one row: runs of 4 or more repeat, the rest in literal blocks
// of at most 128 bytes.
void PackBitsRow(const uint8_t* Row, int32_t Count, std::vector<uint8_t>& Out) {
  Out.clear();
  int32_t litStart = 0, i = 0;
  auto flush = [&](int32_t End) {
    while (litStart < End) {
      const int32_t n = std::min(End - litStart, 128);
      Out.push_back(uint8_t(n - 1));
      Out.insert(Out.end(), Row + litStart, Row + litStart + n);
      litStart += n;
    }
  };
  while (i < Count) {
    int32_t run = 1;
    while (i + run < Count && run < 128 && Row[i + run] == Row[i]) ++run;
    if (run >= 4) {
      flush(i);
      Out.push_back(uint8_t(1 - run));
      Out.push_back(Row[i]);
      i += run;
      litStart = i;
    } else {
      i += run;
    }
  }
  flush(Count);
}

// Packs the low Bits bits of each value, most significant bit first.
void PackLowBits(const uint8_t* Values, int32_t Count, int32_t Bits, uint8_t* Out, int32_t OutLen) {
  std::memset(Out, 0, size_t(OutLen));
  int32_t bit = 0;
  for (int32_t i = 0; i < Count; ++i, bit += Bits) {
    const uint32_t v = Values[i] & ((1u << Bits) - 1);
    for (int32_t k = Bits - 1; k >= 0; --k) {
      const int32_t b = bit + (Bits - 1 - k);
      if (v & (1u << k)) Out[b >> 3] |= uint8_t(0x80 >> (b & 7));
    }
  }
}

// The bytes of one row of the page in file layout.
size_t RowBytes(const TPage& Page, int32_t Channels) {
  const size_t w = size_t(Page.Work->Width());
  switch (Page.Work->PixelFormat()) {
    case ie1g: return (w + 7) / 8;
    case ie8p: case ie8g: return w;
    case ie16g: return w * 2;
    case ieCMYK: return w * 4;
    case ieRGB48: return w * 6;
    default: break;
  }
  if (Page.Kind == okCMYK) return w * 4;
  if (Page.Kind == okLab) return w * 3;
  if (Page.Kind == okPalette || Page.Kind == okGray) {
    if (Page.Bits == 8) return w;
    if (Page.Bits == 16) return w * 2;
    return (w * size_t(Page.Bits) + 7) / 8;
  }
  return w * size_t(Channels);
}

// One row of the page in file layout, RowBytes long, written at Out.
void BuildRow(TPage& Page, int32_t Y, int32_t Channels, uint8_t* Out, std::vector<uint8_t>& Tmp) {
  TIEBitmap* bmp = Page.Work;
  const int32_t w = bmp->Width();
  const uint8_t* src = static_cast<const uint8_t*>(bmp->Scanline(Y));
  switch (bmp->PixelFormat()) {
    case ie1g: case ie8p: case ie8g: case ie16g: case ieRGB48:
      std::memcpy(Out, src, RowBytes(Page, Channels));
      return;
    case ieCMYK:
      for (size_t i = 0; i < size_t(w) * 4; ++i) Out[i] = uint8_t(~src[i]);
      return;
    default: break;
  }
  const auto* px = reinterpret_cast<const TIEColorTripleRec*>(src);
  if (Page.Kind == okCMYK) {
    IEColorConvertHook(src, 1, Out, 2, w, nullptr);
    for (size_t i = 0; i < size_t(w) * 4; ++i) Out[i] = uint8_t(~Out[i]);
  } else if (Page.Kind == okLab) {
    IEColorConvertHook(src, 1, Out, 4, w, nullptr);
  } else if (Page.Kind == okPalette || Page.Kind == okGray) {
    Tmp.resize(size_t(w));
    for (int32_t x = 0; x < w; ++x) {
      const TIEColorTripleRec& c = px[x];
      Tmp[size_t(x)] = uint8_t(Page.Quantizer->RGBIndex((uint32_t(c.rgbtRed) << 16) | (uint32_t(c.rgbtGreen) << 8) |
                                                        c.rgbtBlue));
    }
    if (Page.Bits == 8) {
      std::memcpy(Out, Tmp.data(), size_t(w));
    } else if (Page.Bits == 16) {
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = uint16_t(Tmp[size_t(x)] * 257);
        Out[size_t(x) * 2] = uint8_t(v);
        Out[size_t(x) * 2 + 1] = uint8_t(v >> 8);
      }
    } else {
      PackLowBits(Tmp.data(), w, Page.Bits, Out, int32_t(RowBytes(Page, Channels)));
    }
  } else if (Page.Predictor == 2) {
    // Every sample less the same sample of the pixel on its left (modulo
    // 256), taken from the source so that the row is made in one pass; the
    // first pixel as it is. The predictor is never used with alpha.
    uint8_t r = 0, g = 0, b = 0;
    uint8_t* o = Out;
    for (int32_t x = 0; x < w; ++x, o += 3) {
      const TIEColorTripleRec c = px[x];
      o[0] = uint8_t(c.rgbtRed - r), o[1] = uint8_t(c.rgbtGreen - g), o[2] = uint8_t(c.rgbtBlue - b);
      r = c.rgbtRed, g = c.rgbtGreen, b = c.rgbtBlue;
    }
  } else if (Page.Alpha) {
    const uint8_t* alpha = static_cast<const uint8_t*>(bmp->AlphaChannel()->Scanline(Y));
    uint8_t* o = Out;
    for (int32_t x = 0; x < w; ++x, o += 4) o[0] = px[x].rgbtRed, o[1] = px[x].rgbtGreen, o[2] = px[x].rgbtBlue, o[3] = alpha[x];
  } else {
    IECopySwapRB(Out, src, w);
  }
}

// Writes the rows in strips and adds RowsPerStrip, StripOffsets and
// StripByteCounts.
void WriteStrips(TWriter& W, TPage& Page, TIOParamsVals& P, TIEProgressRec& Progress) {
  TIEBitmap* bmp = Page.Work;
  const int32_t h = bmp->Height();
  int32_t strips = 1, rowsPerStrip = h;
  if (Page.Code != 7 && Page.Code != 32946) {
    strips = std::max<int64_t>(1, int64_t(h) * bmp->RowLen() / 524288);
    rowsPerStrip = std::max(1, h / strips);
    strips = (h + rowsPerStrip - 1) / rowsPerStrip;
  }
  const int32_t channels = Page.Alpha ? 4 : SamplesOf(Page);
  std::vector<uint32_t> offsets, counts;
  const size_t rowBytes = RowBytes(Page, channels);
  std::vector<uint8_t> row(std::max<size_t>(rowBytes, 1)), tmp, packed;
  // Deflate strips, and LZW strips of the library's own encoder, are
  // gathered whole and coded in one call each; another LZW encoder gets the
  // rows one by one.
  const bool wholeStrips = Page.Code == 32946 || (Page.Code == 5 && Page.LZW == &IETIFFLZWEncode);
  std::unique_ptr<uint8_t[]> strip;
  size_t stripLen = 0;
  std::unique_ptr<uint8_t[]> coded;  // not cleared: the coders write what is used
  size_t codedRoom = 0;
  void* lzw = nullptr;
  // Fax coder state, started again with every strip.
  std::vector<uint8_t> reference;
  int32_t pendingBits = 0;
  uint8_t pendingByte = 0;
  const int32_t w = bmp->Width();
  uint32_t stripStart = W.Position();
  auto endCoders = [&] {
    if (lzw) Page.LZW(nullptr, 0, W.Stream(), lzw);
    lzw = nullptr;
    if (Page.Code == 3 && Page.TwoD)
      IECCITTEncodeRowG3_2D(nullptr, w, W.Stream(), Page.FillOrder, W.Aborting(), reference, pendingBits,
                            pendingByte);
    else if (Page.Code == 3)
      IECCITTEncodeRowG3(nullptr, w, W.Stream(), Page.FillOrder, W.Aborting(), pendingBits, pendingByte);
    else if (Page.Code == 4)
      IECCITTEncodeRowG4(nullptr, w, W.Stream(), Page.FillOrder, W.Aborting(), reference, pendingBits, pendingByte);
    reference.clear();
    pendingBits = 0;
    pendingByte = 0;
    if (wholeStrips) {
      const size_t room = Page.Code == 5 ? IETIFFLZWEncodeBound(stripLen) : IEDeflateBound(stripLen);
      if (room > codedRoom) coded.reset(new uint8_t[codedRoom = room]);
      const size_t n = Page.Code == 5
                           ? IETIFFLZWEncodeBuffer(strip.get(), stripLen, coded.get())
                           : IEDeflateBuffer(strip.get(), stripLen, std::clamp(P.TIFFDeflateLevel, 0, 2) + 1, coded.get());
      W.Write(coded.get(), int64_t(n));
      stripLen = 0;
    }
  };
  {
    TIEAccessScope read(bmp, iedRead);
    for (int32_t y = 0; y < h; ++y) {
      if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(double(y) * 100 / h));
      // Rows of a whole strip are made in place, the others in the row buffer.
      if (wholeStrips) {
        if (!strip) strip.reset(new uint8_t[rowBytes * size_t(rowsPerStrip)]);  // not cleared: every row is made
        BuildRow(Page, y, channels, strip.get() + stripLen, tmp);
        stripLen += rowBytes;
      } else {
        BuildRow(Page, y, channels, row.data(), tmp);
      }
      switch (Page.Code) {
        case 2: IECCITTEncodeRowMH(row.data(), w, W.Stream(), Page.FillOrder, W.Aborting()); break;
        case 3:
          if (Page.TwoD)
            IECCITTEncodeRowG3_2D(row.data(), w, W.Stream(), Page.FillOrder, W.Aborting(), reference, pendingBits,
                                  pendingByte);
          else
            IECCITTEncodeRowG3(row.data(), w, W.Stream(), Page.FillOrder, W.Aborting(), pendingBits, pendingByte);
          break;
        case 4:
          IECCITTEncodeRowG4(row.data(), w, W.Stream(), Page.FillOrder, W.Aborting(), reference, pendingBits,
                             pendingByte);
          break;
        case 5:
          if (!wholeStrips) Page.LZW(row.data(), int32_t(rowBytes), W.Stream(), lzw);
          break;
        case 32773:
          PackBitsRow(row.data(), int32_t(rowBytes), packed);
          W.Write(packed.data(), int64_t(packed.size()));
          break;
        case 32946: break;  // gathered above
        default: W.Write(row.data(), int64_t(rowBytes)); break;
      }
      if (W.Aborting()) break;
      if ((y + 1) % rowsPerStrip == 0 || y == h - 1) {
        endCoders();
        offsets.push_back(stripStart);
        counts.push_back(W.Position() - stripStart);
        stripStart = W.Position();
      }
    }
    // After an abort the coders' state is released; what they still hold is
    // not wanted.
    if (W.Aborting() && lzw) Page.LZW(nullptr, 0, W.Stream(), lzw);
  }
  W.AddLong(278, uint32_t(rowsPerStrip));
  W.AddLongs(W.Tags(), 273, offsets);
  W.AddLongs(W.Tags(), 279, counts);
}

// JPEG pages: the private parameters the JPEG writer gets.
void JPEGParams(const TPage& Page, TIOParamsVals& Source, TIOParamsVals& J) {
  J.JPEGQuality = Page.JPEGQuality;
  J.JPEGColorSpace = Page.JPEGColorSpace;
  J.DpiX = Source.DpiX;
  J.DpiY = Source.DpiY;
}

// New-style JPEG (7): the whole image as one strip.
void WriteJPEGPage(TWriter& W, TPage& Page, TIOParamsVals& P, TIEProgressRec& Progress) {
  TIOParamsVals j(nullptr);
  JPEGParams(Page, P, j);
  const uint32_t start = W.Position();
  TIEProgressRec pr = Progress;
  pr.Aborting = &W.Aborting();
  IEWriteJPEGStream(W.Stream(), Page.Work, j, pr);
  W.AddLong(278, uint32_t(Page.Work->Height()));
  W.AddLong(273, start);
  W.AddLong(279, W.Position() - start);
}

// Old-style JPEG (6): the interchange stream with the strip at its scan.
void WriteOldJPEGPage(TWriter& W, TPage& Page, TIOParamsVals& P, TIEProgressRec& Progress) {
  TIOParamsVals j(nullptr);
  JPEGParams(Page, P, j);
  TMemoryStream ms;
  TIEProgressRec pr = Progress;
  pr.Aborting = &W.Aborting();
  IEWriteJPEGStream(&ms, Page.Work, j, pr);
  if (W.Aborting()) return;
  const uint8_t* m = static_cast<const uint8_t*>(ms.Memory());
  const int64_t size = ms.Size();
  int64_t scan = 0;
  for (int64_t i = 0; i + 1 < size; ++i)
    if (m[i] == 0xFF && m[i + 1] == 0xDA) {
      scan = i;
      break;
    }
  W.AlignEven();
  const uint32_t pos = W.Position();
  W.Write(m, size);
  W.AddLong(513, pos);
  W.AddLong(514, uint32_t(size));
  W.AddLong(278, uint32_t(Page.Work->Height()));
  W.AddLong(273, pos + uint32_t(scan));
  W.AddLong(279, uint32_t(size - scan));
  W.AddShort(512, 1);
  W.AddShorts(W.Tags(), 530, {2, 2});
}

// A page position as value x 10000 / 10000 (value / 1 when that overflows).
std::vector<int32_t> PositionRational(int32_t V) {
  if (V > -214748 && V < 214748) return {V * 10000, 10000};
  return {V, 1};
}

// Walks the chain of an existing file for the link that the new page goes
// into. Returns the pages found, or -1 when the file is refused.
int32_t FindInsertLink(TStream* S, int64_t Start, int32_t Index, uint32_t& LinkPos, uint32_t& LinkValue) {
  uint8_t h[8];
  S->SetPosition(Start);
  if (S->Read(h, 4) != 4 || h[0] != 'I' || h[1] != 'I') return -1;
  const int64_t size = S->Size();
  int64_t linkPos = Start + 4;
  int32_t pages = 0;
  std::set<uint32_t> seen;
  bool found = false;
  for (;;) {
    uint8_t b[4];
    S->SetPosition(linkPos);
    uint32_t link = S->Read(b, 4) == 4 ? IEGetU32LE(b) : 0;
    // A link back into the chain, or one that leaves the file, ends it.
    uint8_t c[2];
    if (link != 0) {
      if (seen.count(link) || int64_t(link) + 2 > size) {
        link = 0;
      } else {
        S->SetPosition(link);
        if (S->Read(c, 2) != 2 || int64_t(link) + 2 + int64_t(IEGetU16LE(c)) * 12 + 4 > size) link = 0;
      }
    }
    if (!found && (pages == Index || (link == 0 && pages < Index))) {
      LinkPos = uint32_t(linkPos);
      LinkValue = link;
      found = true;
    }
    if (link == 0) break;
    seen.insert(link);
    linkPos = int64_t(link) + 2 + int64_t(IEGetU16LE(c)) * 12;
    ++pages;
  }
  return pages;
}

}  // namespace tifffilt_write_cpp

int32_t IEWriteTIFFStream(TStream* Stream, bool InsertPage, TIEBitmap* Bitmap, TIOParamsVals& P,
                          TIEProgressRec& Progress) {
  bool localAbort = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  TWriter W(Stream, aborting);
  const int64_t start = Stream->Position();
  int32_t result = 1;
  uint32_t linkPos = 0, linkValue = 0;
  if (InsertPage) {
    const int32_t pages = FindInsertLink(Stream, start, std::max(P.TIFFPageIndex, 0), linkPos, linkValue);
    if (pages < 0) {
      aborting = true;
      Stream->SetPosition(start);
      return 0;
    }
    result = pages + 1;
    Stream->Seek(0, soEnd);
  } else {
    const uint8_t placeholder[8] = {};
    W.Write(placeholder, 8);
  }

  TPage page;
  if (Bitmap && !Bitmap->IsEmpty()) Settle(page, Bitmap, P);
  else Bitmap = nullptr;

  if (P.EXIFPresent) {
    AddEXIFTags(W, P);
  } else {
    W.AddAscii(270, P.TIFFImageDescription);
    W.AddRationals(W.Tags(), 282, tiffRATIONAL, {std::max(P.DpiX, 0), 1});
    W.AddRationals(W.Tags(), 283, tiffRATIONAL, {std::max(P.DpiY, 0), 1});
    W.AddShort(296, 2);
  }

  if (Bitmap) {
    TIEBitmap* work = page.Work;
    W.AddLong(256, uint32_t(work->Width()));
    W.AddLong(257, uint32_t(work->Height()));
    W.AddShorts(W.Tags(), 258, BitsOf(page));
    W.AddShort(259, uint32_t(page.Code));
    W.AddShort(262, PhotometricOf(page));
    W.AddAscii(269, P.TIFFDocumentName);
    if (IsFaxCode(page.Code)) {
      W.AddShort(266, uint32_t(page.FillOrder));
      W.AddShort(284, 1);
      W.AddShort(327, 0);
    }
    if (page.Code == 6) WriteOldJPEGPage(W, page, P, Progress);
    else if (page.Code == 7) WriteJPEGPage(W, page, P, Progress);
    else WriteStrips(W, page, P, Progress);
  }

  if (aborting) return result;
  if (Bitmap) {
    const int32_t samples = SamplesOf(page);
    W.AddShort(277, uint32_t(samples));
    if (page.Alpha) W.AddShort(338, 2);
    if (page.Predictor == 2) W.AddShort(317, 2);
    W.AddAscii(285, P.TIFFPageName);
    if (P.TIFFXPosition != 0) W.AddRationals(W.Tags(), 286, tiffRATIONAL, PositionRational(P.TIFFXPosition));
    if (P.TIFFYPosition != 0) W.AddRationals(W.Tags(), 287, tiffRATIONAL, PositionRational(P.TIFFYPosition));
    // Each fax code gets only its own options tag: other readers warn about
    // the Group 4 options on a Group 3 page and the other way round.
    if (page.Code == 3) W.AddLong(292, page.TwoD ? 1 : 0);
    if (page.Code == 4) W.AddLong(293, 0);
    W.AddLong(254, 0);
    if (P.TIFFPageNumber >= 0 || P.TIFFPageTotal >= 0)
      W.AddShorts(W.Tags(), 297, {uint16_t(std::max(P.TIFFPageNumber, 0)), uint16_t(std::max(P.TIFFPageTotal, 0))});
    if (page.Kind == okPalette && page.Quantizer) {
      std::vector<uint16_t> map;
      for (int c = 0; c < 3; ++c)
        for (const TIEColorTripleRec& e : page.Palette)
          map.push_back(uint16_t((c == 0 ? e.rgbtRed : c == 1 ? e.rgbtGreen : e.rgbtBlue) * 257));
      W.AddShorts(W.Tags(), 320, map);
    }
    P.BitsPerSample = BitsOf(page)[0];
    P.SamplesPerPixel = samples;
    P.TIFFPhotometric = uint8_t(PhotometricOf(page));
    P.TIFFCompression = ParamsCompression(page, P.TIFFCompression);
    if (P.IPTCList && P.IPTCList->Count() > 0) {
      std::vector<uint8_t> iptc;
      P.IPTCList->SaveToBuffer(iptc, false);
      if (!iptc.empty()) {
        const uint32_t longs = uint32_t((iptc.size() + 3) / 4);
        iptc.resize(size_t(longs) * 4, 0);
        W.Add(33723, tiffLONG, longs, iptc.data());
      }
    }
    if (!P.XMPPacket.empty()) W.Add(700, tiffBYTE, uint32_t(P.XMPPacket.size()), P.XMPPacket.data());
    std::vector<uint8_t> annot;
    if (P.ImagingAnnotations) P.ImagingAnnotations->SaveToBuffer(annot);
    if (!annot.empty()) W.Add(32932, tiffBYTE, uint32_t(annot.size()), annot.data());
    if (const TIEICC* icc = P.StoredInputICCProfile())
      W.Add(34675, tiffUNDEFINED, uint32_t(icc->RawLength()), icc->Raw());
  }
  if (aborting) return result;

  W.AlignEven();
  const uint32_t ifd = W.Position();
  if (InsertPage) {
    W.WriteIFD(W.Tags(), linkValue);
    Stream->SetPosition(linkPos);
    W.WriteU32(ifd);
  } else {
    W.WriteIFD(W.Tags(), 0);
    const int64_t end = Stream->Position();
    Stream->SetPosition(start);
    const uint8_t head[4] = {'I', 'I', 42, 0};
    W.Write(head, 4);
    W.WriteU32(ifd);
    Stream->SetPosition(end);
  }
  if (InsertPage) Stream->Seek(0, soEnd);
  return result;
}
