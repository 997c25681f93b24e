// The "IEV" block: the shared pictures and all objects of a vector view,
// written as version 'M' and read back from any version '1' to 'M'.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imagelib/filters/iezlib.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/vect/ievect.h"

namespace ievect_stream_cpp {

// The loader tests against its own literal 'M', so raising this value alone would write blocks
// that LoadObjectsFromStream refuses. A new field needs a new code here, a higher limit there, and
// a version test in ParseRecord.
constexpr uint8_t kWriteVersion = 'M';
constexpr int64_t kChunk = 65536;

[[noreturn]] void Damaged(const std::string& What) { throw EReadError("Damaged object stream: " + What); }

// A length or count read from the stream: negative values are damage.
int32_t ReadCount(TStream* S, const char* What) {
  // The count is signed on disk, so a value with the top bit set arrives negative and is rejected
  // here, before a caller uses it as a size or loop limit.
  const int32_t n = S->ReadI32LE();
  if (n < 0) Damaged(std::string("negative ") + What);
  return n;
}

// Len bytes, read in bounded steps so that a lying length runs into the end
// of the data before much memory is taken.
std::string ReadBytes(TStream* S, int32_t Len) {
  std::string out;
  int64_t left = Len;
  while (left > 0) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes; the string grows only after the
    // previous step has been read in full.
    const int64_t step = std::min(left, kChunk);
    const size_t at = out.size();
    out.resize(at + size_t(step));
    S->ReadBuffer(out.data() + at, step);
    left -= step;
  }
  return out;
}

// Counterpart of ReadCount followed by ReadBytes: a 32-bit length, then the raw bytes without a
// terminator. An empty string is just the length 0.
void WriteBytes(TStream* S, const std::string& Bytes) {
  S->WriteI32LE(int32_t(Bytes.size()));
  if (!Bytes.empty()) S->WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

// The fields go out one by one, so the layout does not depend on how the struct is padded in
// memory: five 32-bit values, eight single bytes, then the fixed-size face name. ReadLogFont
// relies on exactly this order.
void WriteLogFont(TStream* S, const LOGFONT& F) {
  S->WriteI32LE(F.lfHeight);
  S->WriteI32LE(F.lfWidth);
  S->WriteI32LE(F.lfEscapement);
  S->WriteI32LE(F.lfOrientation);
  S->WriteI32LE(F.lfWeight);
  const uint8_t b[8] = {F.lfItalic, F.lfUnderline, F.lfStrikeOut, F.lfCharSet,
                        F.lfOutPrecision, F.lfClipPrecision, F.lfQuality, F.lfPitchAndFamily};
  S->WriteBuffer(b, 8);
  S->WriteBuffer(F.lfFaceName, LF_FACESIZE);
}

LOGFONT ReadLogFont(TStream* S) {
  LOGFONT F{};
  F.lfHeight = S->ReadI32LE();
  F.lfWidth = S->ReadI32LE();
  F.lfEscapement = S->ReadI32LE();
  F.lfOrientation = S->ReadI32LE();
  F.lfWeight = S->ReadI32LE();
  uint8_t b[8];
  S->ReadBuffer(b, 8);
  F.lfItalic = b[0], F.lfUnderline = b[1], F.lfStrikeOut = b[2], F.lfCharSet = b[3];
  F.lfOutPrecision = b[4], F.lfClipPrecision = b[5], F.lfQuality = b[6], F.lfPitchAndFamily = b[7];
  S->ReadBuffer(F.lfFaceName, LF_FACESIZE);
  // A stored name may fill the whole array without a zero byte, so the last place is forced to
  // zero to keep it a valid C string.
  F.lfFaceName[LF_FACESIZE - 1] = 0;
  return F;
}

// One presence byte, then the font only if there is one. A missing font thus differs from a font
// whose fields are zero, and ParseRecord uses that difference to supply a default.
void WriteOptFont(TStream* S, const std::optional<LOGFONT>& F) {
  S->WriteU8(F ? 1 : 0);
  if (F) WriteLogFont(S, *F);
}

std::optional<LOGFONT> ReadOptFont(TStream* S) {
  if (S->ReadU8() == 0) return std::nullopt;
  return ReadLogFont(S);
}

// One record as read, with the nested count of a kind-0 record.
struct ReadRec {
  TIEVObjectRec Rec;
  // Number of further records that belong to this one. The reading loops add it to the records
  // still expected; it stays 0 for other kinds.
  int32_t Nested = 0;
};

// Reads one record of version V (field presence by version code and kind).
ReadRec ParseRecord(TStream* S, uint8_t V, const TIEVObjectRec& Defaults) {
  ReadRec r;
  TIEVObjectRec& o = r.Rec;
  // These presets stand for fields that an older version does not store. They must be set before
  // the reading starts, because a skipped field simply keeps its value from here.
  o.UniformFormat = true;
  o.BitmapBorder = false;
  o.BoxHighlight = false;
  o.MemoHasBitmap = false;
  o.KeepAspect = false;
  o.SoftShadow->Enabled = false;
  o.SoftShadow->Radius = 3.0;
  o.SoftShadow->OffsetX = 2;
  o.SoftShadow->OffsetY = 2;
  o.Transparency = 255;
  o.TextEditable = true;
  o.CharAngle = -10;
  // The codes run through consecutive characters, so plain comparison orders them: '9' is followed
  // by ':', ';', '<', '=', '>', '?', 0x40 and then 'A'. The old handle is read only to move past
  // it; an object gets its handle when it is added to the view.
  if (V >= '<') S->ReadI32LE();  // the handle when written
  o.X1 = S->ReadI32LE();
  o.Y1 = S->ReadI32LE();
  o.X2 = S->ReadI32LE();
  o.Y2 = S->ReadI32LE();
  o.Kind = S->ReadU8();
  const uint8_t k = o.Kind;
  // Although it came with the newest version, this byte sits directly after the kind and not at
  // the end of the record. Reading order follows the layout, not the age of the fields.
  if (V >= 'M') o.KeepAspect = S->ReadU8() != 0;
  if (V >= '=') {
    o.SoftShadow->Enabled = S->ReadU8() != 0;
    o.SoftShadow->Radius = S->ReadF64LE();
    o.SoftShadow->OffsetX = S->ReadI32LE();
    o.SoftShadow->OffsetY = S->ReadI32LE();
  }
  o.Name = ReadBytes(S, ReadCount(S, "name length"));
  o.Tag = S->ReadI32LE();
  o.PenColor = S->ReadI32LE();
  o.PenStyle = TPenStyle(S->ReadU8());
  o.PenWidth = S->ReadI32LE();
  o.BrushColor = S->ReadI32LE();
  o.BrushStyle = TBrushStyle(S->ReadU8());
  o.Flags = S->ReadU8();
  if (V >= '=') o.Transparency = S->ReadI32LE();
  if (V >= 0x40) o.BoxHighlight = S->ReadU8() != 0;
  if (V >= 'I') {
    const int32_t len = ReadCount(S, "user data length");
    if (len > 0) {
      // The bytes go through a string first, so the buffer of the claimed size is allocated only
      // once that much data has really been read. Length 0 leaves the record without user data.
      std::string data = ReadBytes(S, len);
      o.UserData = std::malloc(size_t(len));
      if (!o.UserData) throw EOutOfMemory("Out of memory");
      std::memcpy(o.UserData, data.data(), size_t(len));
      o.UserDataLen = len;
    }
  }
  if (k == iekNONE || k > iekLINELABEL) {
    // Kinds above the known ones behave as kind 0.
    if (k == iekNONE) r.Nested = ReadCount(S, "nested record count");
  }
  if (k == iekLINELABEL) {
    o.LabelBrushColor = S->ReadI32LE();
    o.LabelBrushStyle = TBrushStyle(S->ReadU8());
    o.LabelPosition = S->ReadU8();
  }
  if (k == iekLINE || k == iekLINELABEL) {
    o.BeginShape = S->ReadU8();
    o.EndShape = S->ReadU8();
    o.ShapeWidth = S->ReadI32LE();
    o.ShapeLength = S->ReadI32LE();
  }
  if (k == iekARC) {
    o.ArcStart = S->ReadF64LE();
    o.ArcEnd = S->ReadF64LE();
  }
  if (k == iekBITMAP) {
    o.BitmapIndex = S->ReadI32LE();
    if (V >= 'B') o.BitmapBorder = S->ReadU8() != 0;
    if (V >= 'F') ReadBytes(S, ReadCount(S, "text length"));  // a picture's text is not kept
  }
  if (k == iekTEXT || k == iekLINELABEL) {
    if (V >= '4') o.TextAlign = S->ReadU8();
    if (V >= '9') o.TextAutoSize = S->ReadU8() != 0;
    o.Text = ReadBytes(S, ReadCount(S, "text length"));
    o.Font = ReadOptFont(S);
    if (V >= '?') {
      // The count is in points, each a pair of doubles: 3 points put 6 values into CurvePoints.
      // The character angle follows only when there are points; otherwise the preset of -10 stays.
      const int32_t c = S->ReadI32LE();
      if (c > 0) {
        for (int32_t i = 0; i < c; ++i) {
          o.CurvePoints.push_back(S->ReadF64LE());
          o.CurvePoints.push_back(S->ReadF64LE());
        }
        o.CharAngle = S->ReadI32LE();
      }
    }
  }
  if (k == iekMEMO) {
    const int32_t len = ReadCount(S, "memo text length");
    o.Text = ReadBytes(S, len);
    o.Font = ReadOptFont(S);
    // Before version 'C' the indexes are present without a flag. The short-circuit matters: for
    // those versions no flag byte may be consumed, or the fields after it would shift by one.
    const bool hasIndexes = V < 'C' || S->ReadU8() != 0;
    if (hasIndexes) {
      std::vector<int32_t> idx;
      // The number of indexes is not stored; it is the byte length of the text. A memo of 5 bytes
      // is followed by 5 indexes, or 20 bytes.
      for (int32_t i = 0; i < len; ++i) idx.push_back(S->ReadI32LE());
      o.MemoCharFormat = std::move(idx);
    }
    // The format table comes after the indexes that point into it, so they cannot be checked while
    // being read. MendIndexes does that once the record is complete.
    const int32_t f = ReadCount(S, "format count");
    TIETextFormatList formats;
    for (int32_t i = 0; i < f; ++i) {
      TIETextFormatRec rec;
      rec.ReadFrom(S);
      formats.push_back(rec);
    }
    o.MemoFormats = std::move(formats);
    o.UniformFormat = S->ReadU8() != 0;
    o.TextAutoSize = S->ReadU8() != 0;
    o.MemoLineSpacing = S->ReadI32LE();
    o.MemoBorderColor = S->ReadI32LE();
    o.MemoBorderStyle = TPenStyle(S->ReadU8());
    o.TextAlign = S->ReadU8();
    o.MemoFixedHeight = S->ReadI32LE();
    if (V >= 'I') o.MemoHasBitmap = S->ReadU8() != 0;
    if (o.MemoHasBitmap) {
      o.BitmapIndex = S->ReadI32LE();
      if (V >= 'B') o.BitmapBorder = S->ReadU8() != 0;
    }
    if (V >= 'H') {
      o.MemoMarginLeft = S->ReadF64LE();
      o.MemoMarginTop = S->ReadF64LE();
      o.MemoMarginRight = S->ReadF64LE();
      o.MemoMarginBottom = S->ReadF64LE();
      if (V >= 'L') o.MemoCharBrushStyle = TBrushStyle(S->ReadU8());
    }
  }
  // This byte belongs to records of any kind, but it lies after the text and memo fields and
  // before those of rulers, polylines and angles. Moving the read would break the alignment for
  // these kinds.
  if (V >= 'J') o.TextEditable = S->ReadU8() != 0;
  if (k == iekRULER) {
    if (V >= '5') {
      o.RulerUnit = TIEUnits(S->ReadU8());
      o.RulerType = S->ReadU8();
    }
    if (V >= 'A') o.Font = ReadOptFont(S);
  }
  if (k == iekPOLYLINE && V >= '8') {
    const int32_t p = ReadCount(S, "point count");
    for (int32_t i = 0; i < p; ++i) {
      TPoint pt;
      pt.X = S->ReadI32LE();
      pt.Y = S->ReadI32LE();
      o.PolyPoints.push_back(pt);
    }
    o.PolyBaseX1 = S->ReadI32LE();
    o.PolyBaseY1 = S->ReadI32LE();
    o.PolyBaseX2 = S->ReadI32LE();
    o.PolyBaseY2 = S->ReadI32LE();
    if (V >= ';') o.PolyClosed = S->ReadU8() != 0;
  }
  if (k == iekANGLE) {
    // The points of an angle have no count in the stream; the size of the AnglePoints array is
    // part of the format.
    if (V >= ':')
      for (TPoint& p : o.AnglePoints) {
        p.X = S->ReadI32LE();
        p.Y = S->ReadI32LE();
      }
    if (V >= 'K') o.Font = ReadOptFont(S);
  }
  // Rulers and angles without a stored font take the default font, "Arial".
  if ((k == iekRULER || k == iekANGLE) && !o.Font) {
    LOGFONT f = Defaults.Font.value_or(LOGFONT{});
    f.lfHeight = k == iekRULER ? 12 : 10;
    // The name is cleared first because only five letters are copied without a terminator. Over
    // "Times New Roman" the copy alone would give "Arial New Roman".
    std::memset(f.lfFaceName, 0, sizeof f.lfFaceName);
    std::memcpy(f.lfFaceName, "Arial", 5);
    o.Font = f;
  }
  return r;
}

// Picture and format indexes that point nowhere are mended: a picture index
// outside 0..Slots-1 becomes -1, a format index outside the table 0.
void MendIndexes(TIEVObjectRec& o, int32_t Slots) {
  if ((o.Kind == iekBITMAP || (o.Kind == iekMEMO && o.MemoHasBitmap)) && (o.BitmapIndex < 0 || o.BitmapIndex >= Slots))
    o.BitmapIndex = -1;
  if (o.MemoCharFormat) {
    // Without a format table the limit is 0, so each index becomes 0. Both callers run this after
    // the whole record is parsed and before the object is added.
    const int32_t f = o.MemoFormats ? int32_t(o.MemoFormats->size()) : 0;
    for (int32_t& i : *o.MemoCharFormat)
      if (i < 0 || i >= f) i = 0;
  }
}

// Writes the field order that ParseRecord expects for version 'M', with no version tests. A field
// added, removed or moved here must change in the same place there, since records carry no length
// by which a reader could resynchronise.
void WriteRecord(TStream* S, int32_t Handle, const TIEVObjectRec& o) {
  const uint8_t k = o.Kind;
  S->WriteI32LE(Handle);
  S->WriteI32LE(o.X1);
  S->WriteI32LE(o.Y1);
  S->WriteI32LE(o.X2);
  S->WriteI32LE(o.Y2);
  S->WriteU8(k);
  S->WriteU8(o.KeepAspect);
  S->WriteU8(o.SoftShadow->Enabled);
  S->WriteF64LE(o.SoftShadow->Radius);
  S->WriteI32LE(o.SoftShadow->OffsetX);
  S->WriteI32LE(o.SoftShadow->OffsetY);
  WriteBytes(S, o.Name);
  S->WriteI32LE(o.Tag);
  S->WriteI32LE(o.PenColor);
  S->WriteU8(o.PenStyle);
  S->WriteI32LE(o.PenWidth);
  S->WriteI32LE(o.BrushColor);
  S->WriteU8(o.BrushStyle);
  S->WriteU8(o.Flags);
  S->WriteI32LE(o.Transparency);
  S->WriteU8(o.BoxHighlight);
  // A length counts only together with a buffer. With either one missing, 0 is written and no
  // bytes follow.
  const int32_t udl = o.UserDataLen > 0 && o.UserData ? o.UserDataLen : 0;
  S->WriteI32LE(udl);
  if (udl > 0) S->WriteBuffer(o.UserData, udl);
  // A kind-0 record announces its nested records; this view has none.
  if (k == iekNONE) S->WriteI32LE(0);
  if (k == iekLINELABEL) {
    S->WriteI32LE(o.LabelBrushColor);
    S->WriteU8(o.LabelBrushStyle);
    S->WriteU8(o.LabelPosition);
  }
  if (k == iekLINE || k == iekLINELABEL) {
    S->WriteU8(o.BeginShape);
    S->WriteU8(o.EndShape);
    S->WriteI32LE(o.ShapeWidth);
    S->WriteI32LE(o.ShapeLength);
  }
  if (k == iekARC) {
    S->WriteF64LE(o.ArcStart);
    S->WriteF64LE(o.ArcEnd);
  }
  if (k == iekBITMAP) {
    S->WriteI32LE(o.BitmapIndex);
    S->WriteU8(o.BitmapBorder);
    // Written because the layout has a text at this place; ParseRecord reads past it, so it does
    // not survive a round trip.
    WriteBytes(S, o.Text.value_or(std::string()));
  }
  if (k == iekTEXT || k == iekLINELABEL) {
    S->WriteU8(o.TextAlign);
    S->WriteU8(o.TextAutoSize);
    WriteBytes(S, o.Text.value_or(std::string()));
    WriteOptFont(S, o.Font);
    S->WriteI32LE(o.CurveCount());
    if (o.CurveCount() > 0) {
      for (int32_t i = 0; i < o.CurveCount() * 2; ++i) S->WriteF64LE(o.CurvePoints[size_t(i)]);
      S->WriteI32LE(o.CharAngle);
    }
  }
  if (k == iekMEMO) {
    const std::string text = o.Text.value_or(std::string());
    WriteBytes(S, text);
    WriteOptFont(S, o.Font);
    S->WriteU8(o.MemoCharFormat ? 1 : 0);
    // Exactly one index per text byte must go out, as the reader takes their number from the text
    // length. With 5 bytes of text and 3 indexes the last two are written as 0; indexes beyond the
    // text are dropped.
    if (o.MemoCharFormat)
      for (size_t i = 0; i < text.size(); ++i)
        S->WriteI32LE(i < o.MemoCharFormat->size() ? (*o.MemoCharFormat)[i] : 0);
    const int32_t f = o.MemoFormats ? int32_t(o.MemoFormats->size()) : 0;
    S->WriteI32LE(f);
    for (int32_t i = 0; i < f; ++i) (*o.MemoFormats)[size_t(i)].WriteTo(S);
    S->WriteU8(o.UniformFormat);
    S->WriteU8(o.TextAutoSize);
    S->WriteI32LE(o.MemoLineSpacing);
    S->WriteI32LE(o.MemoBorderColor);
    S->WriteU8(o.MemoBorderStyle);
    S->WriteU8(o.TextAlign);
    S->WriteI32LE(o.MemoFixedHeight);
    S->WriteU8(o.MemoHasBitmap);
    if (o.MemoHasBitmap) {
      S->WriteI32LE(o.BitmapIndex);
      S->WriteU8(o.BitmapBorder);
    }
    S->WriteF64LE(o.MemoMarginLeft);
    S->WriteF64LE(o.MemoMarginTop);
    S->WriteF64LE(o.MemoMarginRight);
    S->WriteF64LE(o.MemoMarginBottom);
    S->WriteU8(o.MemoCharBrushStyle);
  }
  S->WriteU8(o.TextEditable);
  if (k == iekRULER) {
    S->WriteU8(o.RulerUnit);
    S->WriteU8(o.RulerType);
    WriteOptFont(S, o.Font);
  }
  if (k == iekPOLYLINE) {
    S->WriteI32LE(o.PolyCount());
    for (const TPoint& p : o.PolyPoints) {
      S->WriteI32LE(p.X);
      S->WriteI32LE(p.Y);
    }
    S->WriteI32LE(o.PolyBaseX1);
    S->WriteI32LE(o.PolyBaseY1);
    S->WriteI32LE(o.PolyBaseX2);
    S->WriteI32LE(o.PolyBaseY2);
    S->WriteU8(o.PolyClosed);
  }
  if (k == iekANGLE) {
    for (const TPoint& p : o.AnglePoints) {
      S->WriteI32LE(p.X);
      S->WriteI32LE(p.Y);
    }
    WriteOptFont(S, o.Font);
  }
}

// Reads the alpha rows (last row first) of Bitmap from a zlib stream of
// Len bytes at the stream's position.
void ReadAlpha(TStream* S, int32_t Len, TIEBitmap* Bitmap) {
  // The length is compared with what remains before the buffer is sized by it. Copying the packed
  // part into its own stream also leaves S exactly Len bytes further on, however much of it the
  // decompressor uses.
  const int64_t left = S->Size() - S->Position();
  if (Len > left) Damaged("alpha stream longer than the data");
  TMemoryStream packed;
  packed.SetSize(Len);
  if (Len > 0) S->ReadBuffer(packed.Memory(), Len);
  packed.SetPosition(0);
  TZDecompressionStream z(&packed);
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->Full = false;
  const int32_t rl = alpha->RowLen();
  for (int32_t y = alpha->Height() - 1; y >= 0; --y) z.ReadBuffer(alpha->Scanline(y), rl);
}

}  // namespace ievect_stream_cpp

// Everything a block holds, read before anything of the view changes.
struct TPictorVect::Staged {
  double Scale = 1.0;
  // A position here is the picture index that the records store, so slots without a picture are
  // kept as empty entries.
  std::vector<TIEVSharedBitmap> Slots;
  std::vector<TIEVObjectRec> Objects;
};

// Writes bare records: with IEV_ALL the objects in fOrder sequence, otherwise one object. Neither
// a count nor a version is written, so the caller must supply what the reader needs. Other
// negative values write nothing.
void TPictorVect::WriteObject(TStream* Stream, int32_t hobj) {
  using namespace ievect_stream_cpp;
  if (hobj == IEV_ALL) {
    for (int32_t h : fOrder) WriteRecord(Stream, h, fObjects[size_t(h)]);
    return;
  }
  if (hobj < 0) return;
  WriteRecord(Stream, Handle(hobj), fObjects[size_t(Handle(hobj))]);
}

void TPictorVect::SaveObjectsToStream(TStream* Stream) {
  using namespace ievect_stream_cpp;
  // Must come before the table size, the pictures and the records are written, since they all
  // depend on the positions in fBitmaps.
  PackSharedBitmaps();
  const int64_t p = Stream->Position();
  Stream->WriteBuffer("IEV", 3);
  Stream->WriteU8(kWriteVersion);
  Stream->WriteI32LE(0);
  Stream->WriteF64LE(fMeasureScale);
  Stream->WriteI32LE(int32_t(fBitmaps.size()));
  {
    TPictorIO io(this);
    for (size_t i = 0; i < fBitmaps.size(); ++i) {
      int32_t count = fBitmaps[i].RefCount;
      // The reference held by the default object is not counted, as that object is not saved. A
      // picture used only by it drops from 1 to 0 and is left out, yet its slot still writes the
      // count, so later indexes stay right.
      if (int32_t(i) == fDefault.BitmapIndex) --count;
      Stream->WriteI32LE(count);
      if (count > 0) {
        io.SetAttachedIEBitmap(fBitmaps[i].Bitmap.get());
        io.SaveToStreamPNG(Stream);
        if (io.Aborting) throw EWriteError("Stream write error");
      }
    }
  }
  {
    TZCompressionStream z(Stream, 2);
    z.WriteI32LE(int32_t(fOrder.size()));
    WriteObject(&z, IEV_ALL);
    // The compressor has to hand over its remaining output before the end position is taken below.
    z.Finish();
  }
  const int64_t e = Stream->Position();
  // The length is filled in afterwards, so the stream must allow seeking back. It sits behind
  // three signature bytes and the version and counts from the signature: a block from 100 to 350
  // stores 250 at position 104.
  Stream->SetPosition(p + 4);
  Stream->WriteI32LE(int32_t(e - p));
  Stream->SetPosition(e);
}

// A foreign signature or unknown version returns false with four bytes consumed, while damage
// further on throws. Both leave the objects and pictures of the view as they were, because parsing
// fills only the staged data and CommitStaged runs last.
bool TPictorVect::LoadObjectsFromStream(TStream* Stream) {
  using namespace ievect_stream_cpp;
  char sig[3];
  Stream->ReadBuffer(sig, 3);
  const uint8_t v = Stream->ReadU8();
  if (std::memcmp(sig, "IEV", 3) != 0 || v < '1' || v > 'M') return false;
  Staged st;
  Stream->ReadI32LE();  // the block length
  // Version '1' stores the scale as a 32-bit integer, later ones as a double.
  st.Scale = v == '1' ? double(Stream->ReadI32LE()) : Stream->ReadF64LE();
  const int32_t n = ReadCount(Stream, "picture count");
  {
    TPictorIO io(this);
    for (int32_t i = 0; i < n; ++i) {
      TIEVSharedBitmap slot;
      const int32_t count = Stream->ReadI32LE();
      if (count > 0) {
        slot.Bitmap = std::make_unique<TIEBitmap>();
        io.SetAttachedIEBitmap(slot.Bitmap.get());
        if (v <= '2')
          io.LoadFromStreamBMP(Stream);
        else
          io.LoadFromStreamPNG(Stream);
        io.SetAttachedIEBitmap(nullptr);
        if (io.Aborting) Damaged("unreadable picture");
        // Only versions '7' to '<' carry the alpha channel as a separate packed part behind the
        // picture; for others nothing may be read here.
        if (v >= '7' && v <= '<') ReadAlpha(Stream, ReadCount(Stream, "alpha length"), slot.Bitmap.get());
      }
      st.Slots.push_back(std::move(slot));
    }
  }
  {
    TZDecompressionStream z(Stream);
    int64_t left = ReadCount(&z, "object count");
    while (left > 0) {
      ReadRec r = ParseRecord(&z, v, fDefault);
      --left;
      if (r.Rec.Kind == iekNONE) {
        // Nested records follow directly and join the same flat list. One expected record of kind
        // 0 with 3 nested ones gives 1 - 1 + 3 = 3 still to read. The counter has 64 bits because
        // several large counts may add up.
        left += r.Nested;
        continue;
      }
      MendIndexes(r.Rec, n);
      st.Objects.push_back(std::move(r.Rec));
    }
    // The compressed part must end where its records end: a cut checksum
    // or bytes beyond the records are damage too.
    uint8_t extra;
    if (z.Read(&extra, 1) != 0) Damaged("data after the last record");
    if (!z.Ended()) Damaged("the compressed part is cut short");
  }
  CommitStaged(st);
  return true;
}

void TPictorVect::CommitStaged(Staged& S) {
  std::unique_ptr<TIEBitmap> keep;
  // The default object's picture lives in the table that is about to be replaced, so a separate
  // copy is kept and attached again at the end.
  if (TIEBitmap* pic = GetSharedBitmap(fDefault.BitmapIndex)) {
    keep = std::make_unique<TIEBitmap>();
    keep->Assign(pic);
  }
  AssignObjBitmap(IEV_DEFAULT, nullptr);
  const bool autoUndo = ObjAutoUndo;
  ObjAutoUndo = false;
  RemoveAllObjects();
  ObjAutoUndo = autoUndo;
  fMeasureScale = S.Scale;
  fBitmaps = std::move(S.Slots);
  // The stored counts only told whether a picture follows; counting starts afresh for the objects
  // added below.
  for (auto& slot : fBitmaps) slot.RefCount = 0;
  const bool share = ShareBitmaps;
  ShareBitmaps = true;
  for (TIEVObjectRec& rec : S.Objects) {
    const int32_t h = AddObjectCopy(rec);
    // The user data buffer passes to the view's record, and the staged record is cleared so that
    // the two do not hold the same pointer.
    fObjects[size_t(h)].UserData = rec.UserData;
    fObjects[size_t(h)].UserDataLen = rec.UserDataLen;
    rec.UserData = nullptr;
    rec.UserDataLen = 0;
  }
  ShareBitmaps = share;
  if (keep) AssignObjBitmap(IEV_DEFAULT, keep.get());
  Update();
}

// Reads from bare records as WriteObject produces them, so the caller must name the version.
// Objects enter the view as they are parsed. The result is the handle of the first record if that
// is an object; when a kind-0 record leads, its nested objects are added but IEV_NONE is returned.
int32_t TPictorVect::ReadObject(TStream* Stream, char Version, bool KeepBitmapIndex) {
  using namespace ievect_stream_cpp;
  const uint8_t v = uint8_t(Version);
  int64_t left = 1;
  int32_t result = IEV_NONE;
  bool first = true;
  while (left > 0) {
    ReadRec r = ParseRecord(Stream, v, fDefault);
    --left;
    if (r.Rec.Kind == iekNONE) {
      left += r.Nested;
      first = false;
      continue;
    }
    // An index is meaningful only for the picture table it was written with, so it is dropped
    // unless the caller asks to keep it.
    if (!KeepBitmapIndex) r.Rec.BitmapIndex = -1;
    MendIndexes(r.Rec, int32_t(fBitmaps.size()));
    // An index within range can still meet a slot that holds no picture; it is then treated like
    // one outside the table.
    if (r.Rec.BitmapIndex >= 0 && !fBitmaps[size_t(r.Rec.BitmapIndex)].Bitmap) r.Rec.BitmapIndex = -1;
    const int32_t h = AddObjectCopy(r.Rec);
    fObjects[size_t(h)].UserData = r.Rec.UserData;
    fObjects[size_t(h)].UserDataLen = r.Rec.UserDataLen;
    r.Rec.UserData = nullptr;
    r.Rec.UserDataLen = 0;
    if (first) result = h;
    first = false;
  }
  return result;
}
