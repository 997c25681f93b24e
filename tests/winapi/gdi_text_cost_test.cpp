// Text whose characters land at the ends of the 32-bit plane.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Math.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "tests/winapi/GdiTestSupport.h"

using gditest::Join;
using gditest::Surface;

namespace gdi_text_cost_test {

constexpr int kSide = 64;

// An enhanced metafile written record by record, framed as kSide x kSide
// pixels at 96 dpi.
struct Emf {
  gdi_meta::Writer W;
  uint32_t Count = 0;

  void Value(uint32_t type, uint32_t v) {
    const size_t at = W.Begin(type);
    W.U32(v);
    W.End(at);
    ++Count;
  }
  // A font in slot 1, selected.
  void Font(int32_t height, int32_t escapement, bool underline = false, bool strikeOut = false) {
    size_t at = W.Begin(gdi_meta::EMR_EXTCREATEFONTINDIRECTW);
    W.U32(1);
    for (int32_t v : {height, 0, escapement, escapement, 400}) W.I32(v);
    for (int v : {0, underline ? 1 : 0, strikeOut ? 1 : 0, 0, 0, 0, 0, 0})
      W.U8(static_cast<uint8_t>(v));
    const std::u16string face = u"Arial";
    for (size_t i = 0; i < 32; ++i) W.U16(i < face.size() ? static_cast<uint16_t>(face[i]) : 0);
    W.End(at);
    Value(gdi_meta::EMR_SELECTOBJECT, 1);
    ++Count;
  }
  void World(const XFORM& x) {
    const size_t at = W.Begin(gdi_meta::EMR_SETWORLDTRANSFORM);
    for (float f : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}) W.F32(f);
    W.End(at);
    ++Count;
  }
  // EXTTEXTOUTW of the ASCII text at (x, y), with a spacing array when dx is
  // not empty.
  void Text(int32_t x, int32_t y, const std::string& s, uint32_t options = 0, RECTL rc = {},
            const std::vector<int32_t>& dx = {}) {
    const size_t at = W.Begin(gdi_meta::EMR_EXTTEXTOUTW);
    W.Rect(RECTL(0, 0, kSide - 1, kSide - 1));
    W.U32(GM_COMPATIBLE);
    W.F32(1);
    W.F32(1);
    W.I32(x);
    W.I32(y);
    const auto n = static_cast<uint32_t>(s.size());
    W.U32(n);
    W.U32(76);
    W.U32(options);
    W.Rect(rc);
    W.U32(dx.empty() ? 0 : 76 + (2 * n + 3) / 4 * 4);
    for (char c : s) W.U16(static_cast<uint8_t>(c));
    W.Pad4();
    for (int32_t d : dx) W.I32(d);
    W.End(at);
    ++Count;
  }
  std::shared_ptr<gdi_meta::EmfPicture> Picture(const std::u16string& description = u"") const {
    const RECTL frame(0, 0, MulDiv(kSide, 2540, 96), MulDiv(kSide, 2540, 96));
    return gdi_meta::LoadEmf(gdi_meta::BuildEmf(W.Bytes, Count, RECTL(0, 0, kSide - 1, kSide - 1), frame, 2, description));
  }
};

// Plays a picture onto a surface, its frame on the surface's kSide x kSide.
void PlayInto(Surface& s, const gdi_meta::EmfPicture& pic) {
  gdi_meta::Play(*gdi::LookupDC(s.Dc), s.Dc, pic, RECT(0, 0, kSide, kSide));
}

}  // namespace gdi_text_cost_test
using namespace gdi_text_cost_test;

TEST(GdiTextCost, CharactersAtTheEndsOfThePlaneArePlacedWithoutOverflow) {
  // An EXTTEXTOUTW of 24 characters whose spacing array holds INT_MAX (a
  // file of 348 bytes, here after a transparent background): the first
  // character shows where a run of it alone shows, the rest lies far beyond.
  Emf spaced, alone;
  for (Emf* e : {&spaced, &alone}) e->Value(gdi_meta::EMR_SETBKMODE, TRANSPARENT);
  spaced.Text(20, 20, "WWWWWWWWWWWWWWWWWWWWWWWW", 0, {}, std::vector<int32_t>(24, INT_MAX));
  alone.Text(20, 20, "W");
  Surface a(kSide, kSide), b(kSide, kSide);
  PlayInto(a, *spaced.Picture());
  PlayInto(b, *alone.Picture());
  EXPECT_NE(Join(b.Mask()), Join(Surface(kSide, kSide).Mask()));
  EXPECT_EQ(gditest::DifferingPixels(a, b, 0, 0), "");

  // The reference point at x = 2147483000, with the opaque background: the
  // run lies off the surface.
  Emf far;
  far.Value(gdi_meta::EMR_SETBKCOLOR, RGB(200, 0, 0));
  far.Text(2147483000, 20, "WWWWWWWWWWWWWWWWWWWWWWWW");
  Surface c(kSide, kSide);
  PlayInto(c, *far.Picture());
  EXPECT_EQ(Join(c.Mask()), Join(Surface(kSide, kSide).Mask()));

  // Drawn at the current position near the end of the plane, right and left
  // aligned: the position moves to the end of the plane and stops there.
  for (UINT align : {TA_LEFT, TA_RIGHT}) {
    SCOPED_TRACE(align);
    Surface d(kSide, kSide);
    SetTextAlign(d.Dc, TA_UPDATECP | align);
    const int start = align == TA_LEFT ? INT_MAX - 10 : INT_MIN + 10;
    MoveToEx(d.Dc, start, 20, nullptr);
    ASSERT_TRUE(TextOut(d.Dc, 0, 0, "Wide", 4));
    POINT p;
    GetCurrentPositionEx(d.Dc, &p);
    EXPECT_EQ(p.X, align == TA_LEFT ? INT_MAX : INT_MIN);
    EXPECT_EQ(p.Y, 20);
    EXPECT_EQ(Join(d.Mask()), Join(Surface(kSide, kSide).Mask()));
  }
}
