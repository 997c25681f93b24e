// Imaging annotation data: a head, then records of mark attributes and
// named blocks, all integers 32-bit little-endian.
#include "imagelib/core/ieannot.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imagelib/core/ieview.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinBase.h"

namespace ieannot_cpp {

// Converts marks between annotation bytes, a list of mark objects and vector view objects. Loading
// walks the records: an attributes record opens a mark, the named blocks after it are gathered,
// and FinishMark turns both into an object once the next attributes record or the end is reached.
// Saving writes the same layout back through Writer, and CopyToTPictorVect draws on the loaded
// marks. The raw attribute block is the shared state: mark type, bounds, colours and font are read
// from it at fixed offsets wherever they are needed, with no parsed copy beside it.
constexpr uint32_t kAttributesRecord = 5;
constexpr uint32_t kDefaultBlock = 2;
constexpr uint32_t kMarkBlock = 6;

bool IsLine(uint32_t t) { return t == 3 || t == 4; }
bool IsText(uint32_t t) { return t >= 7 && t <= 10; }

// The named blocks of one mark (or the default ones) that reading keeps.
struct NamedData {
  // An unset optional means the block was absent or ignored; a set but empty vector means it was
  // there without content.
  std::optional<std::vector<TPoint>> Points;
  std::optional<std::vector<uint8_t>> DIB;
  std::optional<std::vector<uint8_t>> Text;
};

// Copies the block's bytes, so nothing in the set points into the caller's buffer. Other names are
// ignored, and a repeated name replaces the earlier block.
void ReadNamedBlock(const std::string& name, const uint8_t* data, uint32_t length, uint32_t markType,
                    NamedData& set) {
  if (name == "OiAnoDat") {
    // The length test also keeps length - 8 below from wrapping around. With 28 bytes and a stated
    // count of 5, (28 - 8) / 8 leaves 2 points.
    if (!IsLine(markType) || length < 8) return;
    // Two counts; the second is the number of points. A count larger than
    // the block holds is cut to what is there.
    const uint32_t n = std::min<uint32_t>(GetU32LE(data + 4), (length - 8) / 8);
    std::vector<TPoint> points(n);
    for (uint32_t i = 0; i < n; ++i)
      points[i] = TPoint(int32_t(GetU32LE(data + 8 + 8 * i)), int32_t(GetU32LE(data + 12 + 8 * i)));
    set.Points = std::move(points);
  } else if (name == "OiDIB") {
    set.DIB = std::vector<uint8_t>(data, data + length);
  } else if (name == "OiAnText") {
    set.Text = std::vector<uint8_t>(data, data + length);
  }
}

// Builds a mark from its attributes and the blocks gathered for it, and appends it. A missing or
// unusable block does not drop the mark; it is added without that part.
void FinishMark(const std::array<uint8_t, TIEImagingObject::AttributesSize>& attributes, const NamedData& set,
                TIEImagingAnnot& annot) {
  auto mark = std::make_unique<TIEImagingObject>();
  mark->Attributes = attributes;
  const uint32_t type = mark->MarkType();
  // Type 0 is what the zeroed attributes hold before the first attributes record, so the first
  // call from LoadFromBuffer adds nothing.
  if (type == 0) return;
  if (type == 1 && set.DIB) {
    // The block bounds the picture: a header that declares more pixels than
    // the block carries (video codes, depths without pixels of their own,
    // rows left out, run-length data too short for its size) gives the mark
    // no image.
    if (IEDIBCarriesItsPixels(set.DIB->data(), set.DIB->size())) {
      auto image = std::make_unique<TIEBitmap>();
      try {
        std::vector<uint8_t> dib = *set.DIB;
        IEDIBToIEBitmap(dib.data(), dib.size(), image.get(), nullptr, 0, true);
        // Handed over only after the conversion succeeded, so an exception leaves the mark without
        // an image rather than with a half-made one.
        mark->Image = std::move(image);
      } catch (const EInvalidGraphic&) {
        // A picture past the memory one picture may take: no image either.
      }
    }
  } else if (IsLine(type) && set.Points) {
    mark->Points = *set.Points;
  } else if (IsText(type) && set.Text && set.Text->size() >= 16) {
    const uint8_t* head = set.Text->data();
    const size_t room = set.Text->size() - 16;
    // The stated length is cut to the bytes after the 16-byte head, and the text then ends at its
    // first zero, if one comes sooner.
    const size_t stated = std::min<size_t>(GetU32LE(head + 12), room);
    const auto* text = reinterpret_cast<const char*>(head + 16);
    mark->Text = std::string(text, strnlen(text, stated));
    // The font height was stored for the creation scale and the screen of
    // the program that wrote it; a scale of 0 leaves it as it is.
    const uint32_t scale = GetU32LE(head + 8);
    if (scale != 0 && IEScreenDpiY > 0) {
      // At 96 dpi a stored height of 12 with scale 1000 becomes 72000 * 12 / (1000 * 96) = 9; with
      // scale 750 it stays 12. A tiny scale can push the result past 32 bits, hence the clamp
      // before the cast.
      const double h = 72000.0 * mark->FontHeight() / (double(scale) * IEScreenDpiY);
      mark->SetFontHeight(int32_t(std::clamp<double>(Round(h), INT32_MIN, INT32_MAX)));
    }
  }
  annot.Marks.push_back(std::move(mark));
}

// Writing: records and named blocks into a byte vector.
struct Writer {
  // Held by reference: the vector must outlive the Writer, and everything is appended to what it
  // already holds.
  std::vector<uint8_t>& Out;

  void U32(uint32_t v) {
    uint8_t b[4];
    PutU32LE(b, v);
    Out.insert(Out.end(), b, b + 4);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    Out.insert(Out.end(), b, b + n);
  }
  // Writes the type, the head size 12, the name in 8 bytes, the data length and the data. A short
  // name is padded with zeros; one of 8 letters, such as OiAnoDat, has no terminator, which is why
  // reading limits the name to 8 bytes.
  void Block(uint32_t type, const char* name, const std::vector<uint8_t>& data) {
    U32(type);
    U32(12);
    char n[8] = {};
    std::memcpy(n, name, std::min<size_t>(std::strlen(name), 8));
    Bytes(n, 8);
    U32(uint32_t(data.size()));
    Bytes(data.data(), data.size());
  }
  // The terminating zero counts as data, so the text "0" gives a block of length 2.
  void TextBlock(uint32_t type, const char* name, const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    Block(type, name, data);
  }
};

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  Writer w{out};
  for (uint32_t v : values) w.U32(v);
  return out;
}

}  // namespace ieannot_cpp

uint32_t TIEImagingObject::MarkType() const { return GetU32LE(Attributes.data()); }
void TIEImagingObject::SetMarkType(uint32_t V) { PutU32LE(Attributes.data(), V); }

// Four signed numbers from offset 4 on: left, top, right, bottom.
TRect TIEImagingObject::Bounds() const {
  const uint8_t* p = Attributes.data() + 4;
  return TRect(int32_t(GetU32LE(p)), int32_t(GetU32LE(p + 4)), int32_t(GetU32LE(p + 8)), int32_t(GetU32LE(p + 12)));
}

void TIEImagingObject::SetBounds(const TRect& R) {
  uint8_t* p = Attributes.data() + 4;
  PutU32LE(p, uint32_t(R.Left));
  PutU32LE(p + 4, uint32_t(R.Top));
  PutU32LE(p + 8, uint32_t(R.Right));
  PutU32LE(p + 12, uint32_t(R.Bottom));
}

int32_t TIEImagingObject::FontHeight() const { return int32_t(GetU32LE(Attributes.data() + 48)); }
void TIEImagingObject::SetFontHeight(int32_t V) { PutU32LE(Attributes.data() + 48, uint32_t(V)); }

void TIEImagingAnnot::Assign(const TIEImagingAnnot* Source) {
  // Must come before Clear, which would otherwise empty the very list to be copied.
  if (Source == this) return;
  Clear();
  if (!Source) return;
  for (const auto& m : Source->Marks) {
    auto copy = std::make_unique<TIEImagingObject>();
    copy->Attributes = m->Attributes;
    copy->Points = m->Points;
    copy->Text = m->Text;
    if (m->Image) {
      copy->Image = std::make_unique<TIEBitmap>();
      copy->Image->Assign(m->Image.get());
    }
    Marks.push_back(std::move(copy));
  }
}

void TIEImagingAnnot::LoadFromBuffer(const void* Buffer, int32_t Length) {
  using namespace ieannot_cpp;
  if (Length < 0 || (Length > 0 && !Buffer)) throw EReadError(SReadError);
  if (Length < 8) return;
  const auto* data = static_cast<const uint8_t*>(Buffer);
  // Positions are 64-bit, so adding a stated 32-bit length cannot overflow the bounds checks.
  const int64_t len = Length;
  // A zero in the second number of the head means that each named block has 4 extra bytes between
  // its length and its data.
  const bool longHeads = GetU32LE(data + 4) == 0;
  std::array<uint8_t, TIEImagingObject::AttributesSize> attributes{};
  NamedData current, defaults;
  int64_t pos = 8;
  while (pos < len) {
    if (pos + 8 > len) break;
    const uint32_t type = GetU32LE(data + pos);
    pos += 8;
    if (type == kAttributesRecord) {
      if (pos + TIEImagingObject::AttributesSize > len) break;
      // The previous mark is complete only now. It has to be finished before its attributes are
      // overwritten and its blocks reset.
      FinishMark(attributes, current, *this);
      current = NamedData();
      std::memcpy(attributes.data(), data + pos, attributes.size());
      pos += TIEImagingObject::AttributesSize;
    } else if (type == kDefaultBlock || type == kMarkBlock) {
      const int64_t head = longHeads ? 16 : 12;
      if (pos + head > len) break;
      const auto* name = reinterpret_cast<const char*>(data + pos);
      const uint32_t length = GetU32LE(data + pos + 8);
      const int64_t start = pos + head;
      if (int64_t(length) > len - start) break;
      // The mark type comes from the latest attributes record, so points are kept only when that
      // record came first and names a line type.
      ReadNamedBlock(std::string(name, strnlen(name, 8)), data + start, length, GetU32LE(attributes.data()),
                     type == kDefaultBlock ? defaults : current);
      pos = start + length;
    }
  }
  // No record follows the last mark, so it is finished here, also after a break, with the blocks
  // read until then.
  FinishMark(attributes, current, *this);
}

void TIEImagingAnnot::SaveToBuffer(std::vector<uint8_t>& Buffer) const {
  using namespace ieannot_cpp;
  Buffer.clear();
  if (Marks.empty()) return;
  Writer w{Buffer};
  w.U32(0);
  // Any value but 0 here tells LoadFromBuffer to expect the 12-byte block heads that Writer
  // produces.
  w.U32(1);
  w.TextBlock(kDefaultBlock, "OiGroup", "0");
  w.TextBlock(kDefaultBlock, "OiIndex", "1");
  const size_t emptySize = Buffer.size();
  int32_t k = 0;
  for (const auto& m : Marks) {
    const uint32_t type = m->MarkType();
    // Tested before anything of the mark is written, so no attributes record is left without its
    // blocks; the text branch below relies on it when it dereferences Text.
    if ((type == 1 && !m->Image) || (IsText(type) && !m->Text)) continue;
    w.U32(kAttributesRecord);
    w.U32(TIEImagingObject::AttributesSize);
    w.Bytes(m->Attributes.data(), m->Attributes.size());
    if (type == 1) {
      std::vector<uint8_t> info = U32s({1, 1000, uint32_t(IEScreenDpiX), uint32_t(IEScreenDpiY),
                                        uint32_t(IEScreenDpiX), uint32_t(IEScreenDpiY), 0, 0});
      // The eight numbers take 32 bytes; zeros fill the rest.
      info.resize(56, 0);
      w.Block(kMarkBlock, "OiAnoDat", info);
      HGLOBAL dib = _CopyBitmaptoDIBEx(m->Image.get(), 0, 0, 0, 0);
      const auto* p = static_cast<const uint8_t*>(GlobalLock(dib));
      const std::vector<uint8_t> bytes(p, p + GlobalSize(dib));
      GlobalUnlock(dib);
      GlobalFree(dib);
      w.Block(kMarkBlock, "OiDIB", bytes);
    } else if (IsLine(type)) {
      // The count is written twice; ReadNamedBlock uses the second.
      std::vector<uint8_t> data = U32s({uint32_t(m->Points.size()), uint32_t(m->Points.size())});
      Writer pw{data};
      for (const TPoint& pt : m->Points) {
        pw.U32(uint32_t(pt.X));
        pw.U32(uint32_t(pt.Y));
      }
      w.Block(kMarkBlock, "OiAnoDat", data);
    } else if (IsText(type)) {
      // Chosen so that loading at the same dpi restores the font height: 96 dpi gives 750, and 750
      // * 96 = 72000 cancels out in FinishMark.
      const uint32_t scale = IEScreenDpiY > 0 ? uint32_t(72000 / IEScreenDpiY) : 0;
      std::vector<uint8_t> data = U32s({0, 1000, scale, uint32_t(m->Text->size())});
      data.insert(data.end(), m->Text->begin(), m->Text->end());
      // Not counted in the stated length: "abc" states 3 but takes 4 bytes after the head.
      data.push_back(0);
      w.Block(kMarkBlock, "OiAnText", data);
    }
    w.TextBlock(kMarkBlock, "OiGroup", "0");
    // Counts only marks written, so skipped ones leave no gap in the numbering.
    w.TextBlock(kMarkBlock, "OiIndex", std::to_string(k++));
  }
  if (Buffer.size() == emptySize) Buffer.clear();  // no mark could be written
}

// ---------------------------------------------------------------------------
// Marks as vector objects

namespace ieannot_cpp {

// A colour stored as blue, green, red, 0.
TColor MarkColor(const uint8_t* P) { return TColor(P[2]) | TColor(P[1]) << 8 | TColor(P[0]) << 16; }

}  // namespace ieannot_cpp

void TIEImagingAnnot::CopyToTPictorVect(TPictorVect* Vect) {
  using namespace ieannot_cpp;
  // An attached view of another class makes the cast give null, which ends in the exception below.
  if (!Vect && Parent && Parent->Owner) Vect = dynamic_cast<TPictorVect*>(Parent->Owner->AttachedPictor());
  if (!Vect) throw EInvalidOperation("Annotations need a vector view to be copied into");
  for (const auto& mark : Marks) {
    // Offsets used here: 20 and 24 colours, 28 highlight, 36 line width, 48 font height, 64
    // weight, 68 to 70 style flags, 76 face name.
    const uint8_t* a = mark->Attributes.data();
    const uint32_t type = mark->MarkType();
    const TRect b = mark->Bounds();
    const TColor color1 = MarkColor(a + 20), color2 = MarkColor(a + 24);
    const bool highlight = GetU32LE(a + 28) != 0;
    const int32_t width = int32_t(GetU32LE(a + 36));
    if (type == 1) {
      if (!mark->Image) continue;
      const int32_t h = Vect->AddNewObject();
      Vect->SetObjKind(h, iekBITMAP);
      Vect->SetObjRect(h, b);
      Vect->SetObjBitmap(h, mark->Image.get());
    } else if (type == 3 || type == 4) {
      // Checked before AddNewObject, so an unusable mark leaves no empty object in the view.
      if (type == 3 ? mark->Points.size() < 2 : mark->Points.empty()) continue;
      const int32_t h = Vect->AddNewObject();
      if (type == 3) {
        Vect->SetObjKind(h, iekLINE);
        const TPoint& p = mark->Points[0];
        const TPoint& q = mark->Points[1];
        // Points are relative to the bounds: (5, 7) in a mark at left 100, top 50 lands at (105,
        // 57). Points after the second are not used for a straight line.
        Vect->SetObjRect(h, TRect(p.X + b.Left, p.Y + b.Top, q.X + b.Left, q.Y + b.Top));
        Vect->SetObjBeginShape(h, 0);
        Vect->SetObjEndShape(h, 0);
      } else {
        Vect->SetObjKind(h, iekPOLYLINE);
        std::vector<TPoint> points;
        for (const TPoint& p : mark->Points) points.push_back(TPoint(p.X + b.Left, p.Y + b.Top));
        Vect->SetObjPolylinePoints(h, points);
      }
      Vect->SetObjPenColor(h, color1);
      Vect->SetObjPenStyle(h, psSolid);
      Vect->SetObjPenWidth(h, width);
      Vect->SetObjTransparency(h, highlight ? 127 : 255);
    } else if (type == 5 || type == 6) {
      const int32_t h = Vect->AddNewObject();
      Vect->SetObjKind(h, iekBOX);
      Vect->SetObjRect(h, b);
      // Type 5 is an outline without fill, type 6 a fill without outline; both take the first
      // colour.
      if (type == 5) {
        Vect->SetObjPenColor(h, color1);
        Vect->SetObjPenWidth(h, width);
        Vect->SetObjPenStyle(h, psSolid);
        Vect->SetObjBrushStyle(h, bsClear);
      } else {
        Vect->SetObjBrushColor(h, color1);
        Vect->SetObjBrushStyle(h, bsSolid);
        Vect->SetObjPenStyle(h, psClear);
      }
      Vect->SetObjBoxHighlight(h, highlight);
    } else if (type >= 7 && type <= 10) {
      const int32_t h = Vect->AddNewObject();
      Vect->SetObjKind(h, iekMEMO);
      Vect->SetObjRect(h, b);
      // Type 10 swaps the roles: its first colour fills the box and the second goes to the pen.
      // The other text types have a clear background.
      Vect->SetObjPenColor(h, type == 10 ? color2 : color1);
      Vect->SetObjBrushColor(h, type == 10 ? color1 : TColor(0xFFFFFF));
      Vect->SetObjBrushStyle(h, type == 10 ? bsSolid : bsClear);
      Vect->SetObjMemoBorderStyle(h, psClear);
      LOGFONT lf{};
      lf.lfHeight = int32_t(GetU32LE(a + 48));
      lf.lfWeight = int32_t(GetU32LE(a + 64));
      lf.lfItalic = a[68], lf.lfUnderline = a[69], lf.lfStrikeOut = a[70];
      // Converts from 72 units per inch to screen pixels and negates: 12 at 96 dpi gives -16.
      Vect->SetObjFontHeight(h, -Round(double(lf.lfHeight) * IEScreenDpiY / 72));
      const auto* face = reinterpret_cast<const char*>(a + 76);
      // The face name may fill all 32 bytes without a terminating zero.
      Vect->SetObjFontName(h, std::string(face, strnlen(face, 32)));
      Vect->SetObjFontStyles(h, IELogFontToFontStyles(&lf));
      Vect->SetObjTextAlign(h, 0);
      Vect->SetObjMemoUniformFormat(h, true);
      Vect->SetObjText(h, mark->Text.value_or(std::string()));
    }
  }
}
