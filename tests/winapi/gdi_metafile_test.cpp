// Enhanced and Windows metafiles: scenes recorded and played against the
// same calls drawn directly, the bytes the recorder writes, and broken files.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/rtl/CopyBytes.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "tests/support/TestImage.h"
#include "tests/winapi/GdiTestSupport.h"

using gditest::Surface;

namespace gdi_metafile_test {

constexpr int kMetaW = 64, kMetaH = 48;

struct Scene {
  const char* Name;
  std::function<void(HDC)> Draw;
};

void Star(HDC dc, int fill) {
  const POINT s[5] = {{32, 2}, {52, 44}, {6, 16}, {58, 16}, {12, 44}};
  SetPolyFillMode(dc, fill);
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  Polygon(dc, s, 5);
}

HBITMAP Checker(HDC& mem) {
  BITMAPINFO256 bi{};
  bi.bmiHeader.biWidth = 8;
  bi.bmiHeader.biHeight = -8;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  mem = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateDIBSection(mem, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* p = static_cast<uint32_t*>(bits);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) p[y * 8 + x] = ((x + y) & 1) ? 0x00FF0000u : 0x000000FFu + (x << 12);
  SelectObject(mem, b);
  return b;
}

const std::vector<Scene>& Scenes() {
  static const std::vector<Scene> scenes = {
      {"lines and pen styles",
       [](HDC dc) {
         for (int i = 0; i < 5; ++i) {
           HPEN p = CreatePen(i, i == 0 ? 3 : 0, RGB(40 * i, 0, 200));
           HGDIOBJ old = SelectObject(dc, p);
           MoveToEx(dc, 2, 4 + 9 * i, nullptr);
           LineTo(dc, 60, 8 + 9 * i);
           SelectObject(dc, old);
           DeleteObject(p);
         }
         LOGBRUSH lb{BS_SOLID, RGB(0, 128, 0), 0};
         HPEN e = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_MITER, 4, &lb, 0, nullptr);
         SelectObject(dc, e);
         const POINT z[4] = {{5, 40}, {20, 30}, {35, 44}, {50, 30}};
         Polyline(dc, z, 4);
         SelectObject(dc, GetStockObject(BLACK_PEN));
         DeleteObject(e);
       }},
      {"filled shapes and brushes",
       [](HDC dc) {
         HBRUSH h = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 0));
         SelectObject(dc, h);
         Rectangle(dc, 2, 2, 30, 20);
         SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
         RoundRect(dc, 34, 2, 62, 22, 10, 8);
         Ellipse(dc, 2, 24, 30, 46);
         Pie(dc, 34, 24, 62, 46, 62, 24, 34, 46);
         Chord(dc, 20, 10, 44, 40, 44, 10, 20, 40);
         Arc(dc, 10, 10, 54, 40, 10, 10, 54, 40);
         DeleteObject(h);
         SetPixelV(dc, 1, 1, RGB(1, 2, 3));
       }},
      {"even-odd star", [](HDC dc) { Star(dc, ALTERNATE); }},
      {"winding star", [](HDC dc) { Star(dc, WINDING); }},
      {"path with Béziers, filled and stroked",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(DKGRAY_BRUSH));
         BeginPath(dc);
         MoveToEx(dc, 4, 40, nullptr);
         const POINT b[3] = {{10, 0}, {54, 0}, {60, 40}};
         PolyBezierTo(dc, b, 3);
         LineTo(dc, 30, 30);
         CloseFigure(dc);
         EndPath(dc);
         StrokeAndFillPath(dc);
       }},
      {"gradients",
       [](HDC dc) {
         TRIVERTEX v[4] = {{0, 0, 0xFF00, 0, 0, 0}, {32, 24, 0, 0, 0xFF00, 0}, {64, 0, 0, 0xFF00, 0, 0},
                           {40, 48, 0xFF00, 0xFF00, 0, 0}};
         GRADIENT_RECT r{0, 1};
         GradientFill(dc, v, 4, &r, 1, GRADIENT_FILL_RECT_H);
         GRADIENT_TRIANGLE t{1, 2, 3};
         GradientFill(dc, v, 4, &t, 1, GRADIENT_FILL_TRIANGLE);
       }},
      {"clipping",
       [](HDC dc) {
         IntersectClipRect(dc, 4, 4, 56, 40);
         ExcludeClipRect(dc, 20, 10, 30, 30);
         BeginPath(dc);
         Ellipse(dc, 30, 0, 64, 48);
         EndPath(dc);
         SelectClipPath(dc, RGN_OR);
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         PatBlt(dc, 0, 0, kMetaW, kMetaH, PATCOPY);
       }},
      {"clip region in device units",
       [](HDC dc) {
         HRGN r = CreateEllipticRgn(30, 0, 64, 48);
         ExtSelectClipRgn(dc, r, RGN_COPY);
         DeleteObject(r);
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         PatBlt(dc, 0, 0, kMetaW, kMetaH, PATCOPY);
       }},
      {"world transform",
       [](HDC dc) {
         SetGraphicsMode(dc, GM_ADVANCED);
         XFORM x{0.8f, 0.6f, -0.6f, 0.8f, 30, 2};
         SetWorldTransform(dc, &x);
         SelectObject(dc, GetStockObject(GRAY_BRUSH));
         Rectangle(dc, 0, 0, 30, 20);
         Ellipse(dc, 5, 20, 25, 40);
       }},
      {"bitmaps",
       [](HDC dc) {
         HDC mem;
         HBITMAP b = Checker(mem);
         BitBlt(dc, 2, 2, 8, 8, mem, 0, 0, SRCCOPY);
         StretchBlt(dc, 12, 2, 24, 16, mem, 0, 0, 8, 8, SRCCOPY);
         BITMAPINFO256 bi{};
         bi.bmiHeader.biWidth = 2;
         bi.bmiHeader.biHeight = 2;
         bi.bmiHeader.biBitCount = 24;
         const uint8_t px[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
         StretchDIBits(dc, 40, 4, 20, 20, 0, 0, 2, 2, px, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, SRCCOPY);
         DeleteDC(mem);
         DeleteObject(b);
       }},
      {"text",
       [](HDC dc) {
         HFONT f = CreateFont(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
         SelectObject(dc, f);
         SetTextColor(dc, RGB(0, 0, 160));
         SetBkMode(dc, TRANSPARENT);
         TextOut(dc, 3, 4, "Frame", 5);
         SetBkMode(dc, OPAQUE);
         SetBkColor(dc, RGB(255, 255, 0));
         TextOut(dc, 3, 24, "Été", 5);
         SelectObject(dc, GetStockObject(SYSTEM_FONT));
         DeleteObject(f);
       }},
  };
  return scenes;
}

HENHMETAFILE Record(const std::function<void(HDC)>& draw, int w = kMetaW, int h = kMetaH) {
  const RECT frame(0, 0, MulDiv(w, 2540, 96), MulDiv(h, 2540, 96));
  HDC dc = CreateEnhMetaFile(nullptr, nullptr, &frame, nullptr);
  draw(dc);
  return CloseEnhMetaFile(dc);
}

std::vector<uint8_t> Bits(HENHMETAFILE e) {
  std::vector<uint8_t> b(GetEnhMetaFileBits(e, 0, nullptr));
  GetEnhMetaFileBits(e, static_cast<UINT>(b.size()), b.data());
  return b;
}

int Differences(const Surface& a, const Surface& b) {
  int n = 0;
  for (int y = 0; y < a.H; ++y)
    for (int x = 0; x < a.W; ++x) n += (a.At(x, y) & 0xFFFFFF) != (b.At(x, y) & 0xFFFFFF);
  return n;
}

}  // namespace gdi_metafile_test
using namespace gdi_metafile_test;

TEST(GdiMetafile, RecordedScenesPlayAsTheyDrawDirectly) {
  struct Size {
    int W, H;
  };
  for (const Scene& s : Scenes()) {
    HENHMETAFILE e = Record(s.Draw);
    ASSERT_NE(e, nullptr) << s.Name;
    for (Size sz : {Size{kMetaW, kMetaH}, Size{2 * kMetaW, 2 * kMetaH}, Size{kMetaW / 2, kMetaH / 2}, Size{3 * kMetaW / 2, kMetaH / 2}}) {
      Surface played(sz.W, sz.H), direct(sz.W, sz.H);
      const RECT rc(0, 0, sz.W, sz.H);
      ASSERT_TRUE(PlayEnhMetaFile(played.Dc, e, &rc));
      if (sz.W != kMetaW || sz.H != kMetaH) {
        SetMapMode(direct.Dc, MM_ANISOTROPIC);
        SetWindowExtEx(direct.Dc, kMetaW, kMetaH, nullptr);
        SetViewportExtEx(direct.Dc, sz.W, sz.H, nullptr);
      }
      s.Draw(direct.Dc);
      const bool recordedSize = sz.W == kMetaW && sz.H == kMetaH;
      const int diff = Differences(played, direct);
      if (recordedSize) {
        EXPECT_EQ(diff, 0) << s.Name;
      } else if (std::strcmp(s.Name, "clip region in device units") != 0) {
        // (A region in device units scales with the picture, not with a mapping.)
        EXPECT_EQ(diff, 0) << s.Name << " at " << sz.W << "x" << sz.H;
      }
    }
    // The same drawing gives the same bytes, which load and save back unchanged.
    HENHMETAFILE again = Record(s.Draw);
    const auto bytes = Bits(e);
    EXPECT_EQ(bytes, Bits(again)) << s.Name;
    HENHMETAFILE copy = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    ASSERT_NE(copy, nullptr) << s.Name;
    EXPECT_EQ(bytes, Bits(copy)) << s.Name;
    DeleteEnhMetaFile(copy);
    DeleteEnhMetaFile(again);
    DeleteEnhMetaFile(e);
  }
}

TEST(GdiMetafile, PlaybackKeepsTheDCsStateClipAndUnpaintedPixels) {
  HENHMETAFILE e = Record([](HDC dc) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 10, 10, nullptr);
    SetViewportExtEx(dc, 20, 20, nullptr);
    SetTextColor(dc, RGB(9, 9, 9));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectClipRgn(dc, nullptr);
    Rectangle(dc, 1, 1, 9, 9);
  });
  Surface s(kMetaW, kMetaH);
  s.Clear(0x00010203);
  IntersectClipRect(s.Dc, 0, 0, 10, kMetaH);
  SetTextColor(s.Dc, RGB(1, 1, 1));
  const RECT rc(0, 0, kMetaW, kMetaH);
  ASSERT_TRUE(PlayEnhMetaFile(s.Dc, e, &rc));
  EXPECT_EQ(GetTextColor(s.Dc), RGB(1, 1, 1));
  EXPECT_EQ(GetMapMode(s.Dc), MM_TEXT);
  RECT box;
  GetClipBox(s.Dc, &box);
  EXPECT_EQ(box, RECT(0, 0, 10, kMetaH));
  EXPECT_EQ(s.At(5, 5) & 0xFFFFFF, 0u);          // painted inside the clip
  EXPECT_EQ(s.At(12, 5) & 0xFFFFFF, 0x010203u);  // the DC's clip held
  EXPECT_EQ(s.At(5, 40) & 0xFFFFFF, 0x010203u);  // never painted
  DeleteEnhMetaFile(e);
}

TEST(GdiMetafile, RecorderWritesSmallPointsBoundsAndComments) {
  HDC dc = CreateEnhMetaFile(nullptr, nullptr, nullptr, "Velmora\0Frame\0");
  const POINT small[3] = {{1, 1}, {20, 1}, {20, 9}};
  const POINT big[2] = {{0, 0}, {70000, 5}};
  Polyline(dc, small, 3);
  Polyline(dc, big, 2);
  const BYTE note[4] = {'E', 'M', 'F', '+'};
  GdiComment(dc, 4, note);
  HENHMETAFILE e = CloseEnhMetaFile(dc);
  ASSERT_NE(e, nullptr);
  auto pic = gdi_meta::LookupPicture(e);
  std::vector<uint32_t> types;
  for (const auto& r : pic->Records) types.push_back(r.Type);
  EXPECT_EQ(types, (std::vector<uint32_t>{gdi_meta::EMR_HEADER, gdi_meta::EMR_POLYLINE16, gdi_meta::EMR_POLYLINE,
                                          gdi_meta::EMR_GDICOMMENT}));
  EXPECT_EQ(pic->Skipped, std::vector<std::string>{"EMR_GDICOMMENT (EMF+)"});
  ENHMETAHEADER h;
  ASSERT_EQ(GetEnhMetaFileHeader(e, sizeof h, &h), sizeof h);
  EXPECT_EQ(h.rclBounds.Left, 0);
  EXPECT_EQ(h.rclBounds.Right, 70000);
  EXPECT_GT(h.rclFrame.Right, 0);
  std::string d(GetEnhMetaFileDescription(e, 0, nullptr), '\0');
  GetEnhMetaFileDescription(e, static_cast<UINT>(d.size()), d.data());
  EXPECT_EQ(d, std::string("Velmora\0Frame\0\0", 15));
  DeleteEnhMetaFile(e);
}

// ---------------------------------------------------------------- Windows metafiles

namespace gdi_metafile_test {

// A Windows metafile written record by record.
struct Wmf {
  std::vector<uint8_t> B;
  void W16(int v) {
    B.push_back(static_cast<uint8_t>(v));
    B.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Rec(int func, std::initializer_list<int> params) {
    const uint32_t words = 3 + static_cast<uint32_t>(params.size());
    W16(static_cast<int>(words & 0xFFFF));
    W16(static_cast<int>(words >> 16));
    W16(func);
    for (int p : params) W16(p);
  }
  static Wmf Start(bool placeable, int objects) {
    Wmf w;
    if (placeable) {
      for (int v : {0xCDD7, 0x9AC6, 0, 0, 0, 1440, 720, 1440, 0, 0, 0}) w.W16(v);  // 1 x 0.5 inch box
    }
    for (int v : {1, 9, 0x300, 0, 0, objects, 0, 0, 0}) w.W16(v);
    return w;
  }
};

}  // namespace gdi_metafile_test
using namespace gdi_metafile_test;

TEST(GdiMetafile, WindowsMetafilesPlayThroughTheSameCalls) {
  // Placeable: a 1 x 0.5 inch box of 1440 units per inch is 96 x 48 pixels.
  Wmf w = Wmf::Start(true, 3);
  w.Rec(0x02FC, {0, 0x00FF, 0x0000, 0});  // brush red -> slot 0
  w.Rec(0x02FA, {5, 0, 0, 0, 0});          // null pen -> slot 1
  w.Rec(0x012D, {0});
  w.Rec(0x012D, {1});
  w.Rec(0x041B, {720, 720, 0, 0});  // rectangle (0,0)-(720,720): the left half
  w.Rec(0x01F0, {0});               // slot 0 free again
  w.Rec(0x02FC, {0, 0xFF00, 0x0000, 0});  // green brush takes the lowest free slot, 0
  w.Rec(0x012D, {0});
  w.Rec(0x041B, {720, 1440, 0, 720});
  w.Rec(0x0626, {1, 0});  // an escape: skipped
  w.Rec(0, {});
  gdi_meta::WmfFacts facts;
  auto pic = gdi_meta::LoadWmf(w.B, facts);
  EXPECT_EQ(facts.Width, 96);
  EXPECT_EQ(facts.Height, 48);
  EXPECT_EQ(pic->Skipped, std::vector<std::string>{"META_ESCAPE"});
  Surface s(96, 48);
  gdi::DCPtr dc = gdi::LookupDC(s.Dc);
  gdi_meta::Play(*dc, s.Dc, *pic, RECT(0, 0, 96, 48));
  EXPECT_EQ(s.At(10, 10) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(s.At(80, 40) & 0xFFFFFF, 0x00FF00u);

  // Bare: the window extent set before drawing gives the size, a unit a pixel.
  Wmf bare = Wmf::Start(false, 1);
  bare.Rec(0x020C, {30, 40});  // extent y, x
  bare.Rec(0x02FC, {0, 0, 0x00FF, 0});
  bare.Rec(0x012D, {0});
  bare.Rec(0x041B, {20, 20, 0, 0});
  auto pb = gdi_meta::LoadWmf(bare.B, facts);  // ends without EOF after whole records
  EXPECT_EQ(facts.Width, 40);
  EXPECT_EQ(facts.Height, 30);
  Surface t(80, 60);
  gdi_meta::Play(*gdi::LookupDC(t.Dc), t.Dc, *pb, RECT(0, 0, 80, 60));
  EXPECT_EQ(t.At(30, 30) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(t.At(50, 30) & 0xFFFFFF, 0xFFFFFFu);

  // An offset of the window origin moves what follows; a restore brings the
  // saved origin back.
  Wmf moved = Wmf::Start(false, 1);
  moved.Rec(0x020C, {30, 40});
  moved.Rec(0x02FC, {0, 0, 0x00FF, 0});
  moved.Rec(0x012D, {0});
  moved.Rec(0x001E, {});
  moved.Rec(0x020F, {0, -20});  // offset y, x: the origin goes 20 units left
  moved.Rec(0x041B, {10, 10, 0, 0});
  moved.Rec(0x0127, {static_cast<int>(0xFFFF)});  // restore the last saved state
  moved.Rec(0x041B, {30, 10, 20, 0});
  auto pm = gdi_meta::LoadWmf(moved.B, facts);
  Surface u(40, 30);
  gdi_meta::Play(*gdi::LookupDC(u.Dc), u.Dc, *pm, RECT(0, 0, 40, 30));
  EXPECT_EQ(u.At(25, 5) & 0xFFFFFF, 0x0000FFu);  // the first box, 20 to the right
  EXPECT_EQ(u.At(5, 5) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(u.At(5, 25) & 0xFFFFFF, 0x0000FFu);  // the second, where it was drawn
}

// ---------------------------------------------------------------- broken files

namespace gdi_metafile_test {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace gdi_metafile_test
using namespace gdi_metafile_test;

TEST(GdiMetafile, BrokenFilesRaiseNamingTheRecord) {
  HENHMETAFILE e = Record([](HDC dc) {
    const POINT p[3] = {{1, 1}, {30, 2}, {9, 20}};
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    SelectObject(dc, b);
    Polygon(dc, p, 3);
    BITMAPINFO256 bi{};
    bi.bmiHeader.biWidth = 1;
    bi.bmiHeader.biHeight = 1;
    bi.bmiHeader.biBitCount = 32;
    const uint32_t px = 0x00FF00;
    StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 1, 1, &px, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, SRCCOPY);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(b);
  });
  const std::vector<uint8_t> good = Bits(e);
  DeleteEnhMetaFile(e);
  auto pic = gdi_meta::LoadEmf(good);
  auto find = [&](uint32_t type) {
    for (const auto& r : pic->Records)
      if (r.Type == type) return r;
    ADD_FAILURE() << "no record " << type;
    return gdi_meta::Record{};
  };
  const auto poly = find(gdi_meta::EMR_POLYGON16), sel = find(gdi_meta::EMR_SELECTOBJECT),
             dib = find(gdi_meta::EMR_STRETCHDIBITS);
  struct Broken {
    std::string Name;
    std::vector<uint8_t> Bytes;
    const char* Says;
  };
  std::vector<Broken> cases;
  auto edit = [&](std::string name, const char* says, const std::function<void(std::vector<uint8_t>&)>& f) {
    std::vector<uint8_t> b = good;
    f(b);
    cases.push_back({std::move(name), std::move(b), says});
  };
  // Cut inside every record.
  for (const auto& r : pic->Records)
    edit("cut inside " + gdi_meta::EmfRecordName(r.Type), "", [&](auto& b) { b.resize(r.Offset + r.Size - 2); });
  edit("zero record size", "EMR_POLYGON16", [&](auto& b) { Put32(b, poly.Offset + 4, 0); });
  edit("odd record size", "EMR_POLYGON16", [&](auto& b) { Put32(b, poly.Offset + 4, poly.Size + 1); });
  edit("size past the end", "EMR_POLYGON16", [&](auto& b) { Put32(b, poly.Offset + 4, 0x7FFFFFF0); });
  edit("count past the record", "EMR_POLYGON16", [&](auto& b) { Put32(b, poly.Offset + 24, 1000); });
  edit("object index past the table", "EMR_SELECTOBJECT", [&](auto& b) { Put32(b, sel.Offset + 8, 4000); });
  edit("huge bitmap with a few bytes", "EMR_STRETCHDIBITS", [&](auto& b) {
    const uint32_t offBmi = b[dib.Offset + 48] | (b[dib.Offset + 49] << 8);
    Put32(b, dib.Offset + offBmi + 4, 60000);
    Put32(b, dib.Offset + offBmi + 8, 60000);
  });
  edit("negative frame", "frame", [&](auto& b) { Put32(b, 32, static_cast<uint32_t>(-5)); });
  edit("frame wider than 32 bits", "frame", [&](auto& b) { Put32(b, 24, 0x80000000u); });
  for (const auto& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    try {
      gdi_meta::LoadEmf(c.Bytes);
      ADD_FAILURE() << c.Name << " loaded";
    } catch (const EInvalidGraphic& ex) {
      EXPECT_NE(std::string(ex.Message).find(c.Says), std::string::npos) << c.Name << ": " << ex.Message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.Name;
  }
  // A pen far wider than the surface costs no more than one that spans it.
  HENHMETAFILE wide = Record([](HDC dc) {
    HPEN p = CreatePen(PS_SOLID, 1000000, RGB(0, 0, 0));
    SelectObject(dc, p);
    const POINT tri[3] = {{1, 1}, {60, 5}, {30, 40}};
    Polygon(dc, tri, 3);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(p);
  });
  {
    Surface s(kMetaW, kMetaH);
    const RECT rc(0, 0, kMetaW, kMetaH);
    const auto t0 = std::chrono::steady_clock::now();
    PlayEnhMetaFile(s.Dc, wide, &rc);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(s.At(kMetaW - 1, kMetaH - 1) & 0xFFFFFF, 0u);
  }
  DeleteEnhMetaFile(wide);
  // Whole records without the EOF record play what they have.
  const auto& last = pic->Records.back();
  std::vector<uint8_t> noEof(good.begin(), good.begin() + static_cast<ptrdiff_t>(last.Offset + last.Size));
  EXPECT_EQ(gdi_meta::LoadEmf(noEof)->Records.size(), pic->Records.size());

  // A bare Windows metafile without a window extent has no size.
  Wmf bare = Wmf::Start(false, 0);
  bare.Rec(0x041B, {20, 20, 0, 0});
  gdi_meta::WmfFacts facts;
  EXPECT_THROW(gdi_meta::LoadWmf(bare.B, facts), EInvalidGraphic);
  Wmf badIndex = Wmf::Start(false, 1);
  badIndex.Rec(0x020C, {10, 10});
  badIndex.Rec(0x012D, {3});
  try {
    gdi_meta::LoadWmf(badIndex.B, facts);
    ADD_FAILURE() << "bad WMF object index loaded";
  } catch (const EInvalidGraphic& ex) {
    EXPECT_NE(ex.Message.find("META_SELECTOBJECT"), std::string::npos) << ex.Message;
  }
}

// Windows metafiles written by another program, cut inside each record (the
// placeable header and the file header too), refuse to load with a message
// that names the record or the header; whole records load.
TEST(GdiMetafile, WindowsMetafilesCutInsideAnyRecordAreRefused) {
  for (const char* name : {"metafile/placeable.wmf", "metafile/records.wmf"}) {
    std::ifstream in(vtest::TestDataPath(name), std::ios::binary);
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 40u) << name;
    gdi_meta::WmfFacts facts;
    ASSERT_NO_THROW(gdi_meta::LoadWmf(good, facts)) << name;
    // The record boundaries: after the optional 22-byte placeable header
    // and the 18-byte file header, each record starts with its size in words.
    const size_t head = (good[0] == 0xD7 && good[1] == 0xCD ? 22 : 0) + 18;
    std::vector<size_t> cuts = {10, head - 3};
    for (size_t at = head; at + 6 <= good.size();) {
      const size_t words = good[at] | good[at + 1] << 8 | good[at + 2] << 16 | size_t(good[at + 3]) << 24;
      ASSERT_GE(words, 3u) << name << " at " << at;
      cuts.push_back(at + words * 2 - 1);
      at += words * 2;
    }
    for (const size_t cut : cuts) {
      const std::vector<uint8_t> part(good.begin(), good.begin() + ptrdiff_t(cut));
      EXPECT_THROW(gdi_meta::LoadWmf(part, facts), EInvalidGraphic) << name << " cut at " << cut;
    }
  }
}

TEST(GdiMetafile, EightBitTextFollowsTheFontsCodePageAndGlyphIndexesAreSkipped) {
  struct Case {
    int Charset;
    const char* Utf8;  // what byte 0xC0 stands for
  };
  for (const Case c : {Case{RUSSIAN_CHARSET, "\xD0\x90"}, Case{ANSI_CHARSET, "\xC3\x80"}}) {
    Wmf w = Wmf::Start(false, 1);
    w.Rec(0x020C, {30, 60});
    // Font: height -20, weight 400, the charset, face "Arial".
    w.Rec(0x02FB, {-20, 0, 0, 0, 400, 0, c.Charset << 8, 0, 0, 'A' | ('r' << 8), 'i' | ('a' << 8), 'l', 0});
    w.Rec(0x012D, {0});
    w.Rec(0x0521, {1, 0xC0, 5, 5});  // one byte, then y and x
    gdi_meta::WmfFacts facts;
    auto pic = gdi_meta::LoadWmf(w.B, facts);
    Surface played(60, 30), direct(60, 30);
    gdi_meta::Play(*gdi::LookupDC(played.Dc), played.Dc, *pic, RECT(0, 0, 60, 30));
    HFONT f = CreateFont(-20, 0, 0, 0, 400, 0, 0, 0, static_cast<DWORD>(c.Charset), 0, 0, 0, 0, "Arial");
    SelectObject(direct.Dc, f);
    TextOut(direct.Dc, 5, 5, c.Utf8, static_cast<int>(std::strlen(c.Utf8)));
    SelectObject(direct.Dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    EXPECT_EQ(Differences(played, direct), 0) << c.Charset;
    EXPECT_GT(std::count_if(played.Bits, played.Bits + 60 * 30, [](uint32_t p) { return (p & 0xFFFFFF) == 0; }), 10);
  }
  // Glyph numbers of a font we do not have are passed over, and listed.
  HENHMETAFILE e = Record([](HDC dc) { TextOut(dc, 2, 2, "ab", 2); });
  std::vector<uint8_t> b = Bits(e);
  DeleteEnhMetaFile(e);
  auto pic = gdi_meta::LoadEmf(b);
  for (const auto& r : pic->Records)
    if (r.Type == gdi_meta::EMR_EXTTEXTOUTW) b[r.Offset + 52] |= ETO_GLYPH_INDEX;
  pic = gdi_meta::LoadEmf(b);
  EXPECT_EQ(pic->Skipped, std::vector<std::string>{"EMR_EXTTEXTOUTW (glyph indexes)"});
  Surface s(20, 20);
  gdi_meta::Play(*gdi::LookupDC(s.Dc), s.Dc, *pic, RECT(0, 0, 20, 20));
  EXPECT_EQ(Differences(s, Surface(20, 20)), 0);
}

// ---------------------------------------------------------------- Windows mapping, regions, old blits

namespace gdi_metafile_test {

// The same calls written into a Windows metafile and drawn on a DC that
// starts as the player starts a bare picture of 40 x 30 units.
struct Both {
  Wmf W = Wmf::Start(false, 6);
  Surface Direct{40, 30};
  HDC Dc = Direct.Dc;
  int Slots = 0;
  Both() {
    SetMapMode(Dc, MM_ANISOTROPIC);
    SetViewportExtEx(Dc, 40, 30, nullptr);
    Two(0x020C, SetWindowExtEx, 40, 30);
  }
  template <typename F>
  void Two(int func, F f, int x, int y) {
    W.Rec(func, {y, x});
    f(Dc, x, y, nullptr);
  }
  void MapMode(int m) {
    W.Rec(0x0103, {m});
    SetMapMode(Dc, m);
  }
  void ScaleViewport(int xn, int xd, int yn, int yd) {
    W.Rec(0x0412, {yd, yn, xd, xn});
    ScaleViewportExtEx(Dc, xn, xd, yn, yd, nullptr);
  }
  void Save() {
    W.Rec(0x001E, {});
    SaveDC(Dc);
  }
  void Restore() {
    W.Rec(0x0127, {0xFFFF});
    RestoreDC(Dc, -1);
  }
  void TextColor(COLORREF c) {
    W.Rec(0x0209, {static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16)});
    SetTextColor(Dc, c);
  }
  void BkColor(COLORREF c) {
    W.Rec(0x0201, {static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16)});
    SetBkColor(Dc, c);
  }
  // A solid brush, selected; its slot.
  int Brush(COLORREF c) {
    W.Rec(0x02FC, {0, static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16), 0});
    W.Rec(0x012D, {Slots});
    SelectObject(Dc, CreateSolidBrush(c));  // (left to the DC's end)
    return Slots++;
  }
  void Rect(int l, int t, int r, int b) {
    W.Rec(0x041B, {b, r, t, l});
    Rectangle(Dc, l, t, r, b);
  }
  // Loads and plays the metafile at its size; the pixels that differ.
  int Played(std::vector<std::string>* skipped = nullptr) {
    W.Rec(0, {});
    gdi_meta::WmfFacts facts;
    auto pic = gdi_meta::LoadWmf(W.B, facts);
    EXPECT_EQ(facts.Width, 40);
    EXPECT_EQ(facts.Height, 30);
    if (skipped) *skipped = pic->Skipped;
    Surface s(40, 30);
    gdi_meta::Play(*gdi::LookupDC(s.Dc), s.Dc, *pic, RECT(0, 0, 40, 30));

    EXPECT_GT(std::count_if(s.Bits, s.Bits + 40 * 30, [](uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; }), 0);
    return Differences(s, Direct);
  }
};

// A region record: a header (with the object count's high word when `full`)
// and two scans: (2..12, 20..30) over rows 2..10, and 5..25 over rows 10..20.
void RegionRecord(Wmf& w, bool full) {
  std::vector<int> p = {0, 6, 0};
  if (full) p.push_back(0);
  for (int v : {0, 2, 4, 2, 2, 30, 20}) p.push_back(v);
  for (int v : {4, 2, 10, 2, 12, 20, 30, 4, 2, 10, 20, 5, 25, 2}) p.push_back(v);
  w.B.resize(w.B.size());
  const uint32_t words = 3 + static_cast<uint32_t>(p.size());
  w.W16(static_cast<int>(words));
  w.W16(0);
  w.W16(0x06FF);
  for (int v : p) w.W16(v);
}

HRGN TheRegion() {
  HRGN r = CreateRectRgn(2, 2, 12, 10), a = CreateRectRgn(20, 2, 30, 10), b = CreateRectRgn(5, 10, 25, 20);
  CombineRgn(r, r, a, RGN_OR);
  CombineRgn(r, r, b, RGN_OR);
  DeleteObject(a);
  DeleteObject(b);
  return r;
}

}  // namespace gdi_metafile_test
using namespace gdi_metafile_test;

TEST(GdiMetafile, WindowsMappingRecordsPlayAsTheCallsDraw) {
  struct Case {
    const char* Name;
    std::function<void(Both&)> Draw;
  };
  const std::vector<Case> cases = {
      {"viewport origin and extent",
       [](Both& b) {
         b.Brush(RGB(200, 0, 0));
         b.Two(0x020D, SetViewportOrgEx, 10, 5);
         b.Two(0x020E, SetViewportExtEx, 20, 15);
         b.Rect(0, 0, 40, 30);
       }},
      {"offset and scale of the viewport, undone by a restore",
       [](Both& b) {
         b.Brush(RGB(0, 0, 200));
         b.Save();
         b.Two(0x0211, OffsetViewportOrgEx, 8, 4);
         b.Two(0x0211, OffsetViewportOrgEx, 2, 2);
         b.ScaleViewport(1, 2, 1, 3);
         b.Rect(0, 0, 40, 30);
         b.Restore();
         b.Two(0x0211, OffsetViewportOrgEx, 3, 2);  // from the restored origin
         b.Rect(30, 20, 36, 26);
       }},
      {"text mapping: a unit a pixel from the window origin",
       [](Both& b) {
         b.Brush(RGB(0, 128, 0));
         b.MapMode(MM_TEXT);
         b.Two(0x020B, SetWindowOrgEx, -5, -3);
         b.Rect(0, 0, 10, 10);
       }},
      {"tenths of a millimetre, y up",
       [](Both& b) {
         b.Brush(RGB(128, 0, 128));
         b.MapMode(MM_LOMETRIC);
         b.Two(0x020D, SetViewportOrgEx, 2, 28);
         b.Rect(0, 50, 60, 0);
       }},
      {"isotropic: the smaller scale",
       [](Both& b) {
         b.Brush(RGB(0, 100, 100));
         b.MapMode(MM_ISOTROPIC);
         b.Two(0x020C, SetWindowExtEx, 100, 100);
         b.Two(0x020E, SetViewportExtEx, 40, 30);
         b.Rect(10, 10, 90, 90);
       }},
  };
  for (const Case& c : cases) {
    Both b;
    c.Draw(b);
    EXPECT_EQ(b.Played(), 0) << c.Name;
  }
}

TEST(GdiMetafile, WindowsRegionObjectsFillFrameInvertPaintAndClip) {
  struct Case {
    const char* Name;
    bool FullHeader;
    std::function<void(Both&, int rgn, int brush, HRGN)> Draw;
  };
  const std::vector<Case> cases = {
      {"fill", true, [](Both& b, int rgn, int brush, HRGN r) {
         b.W.Rec(0x0228, {rgn, brush});
         FillRgn(b.Dc, r, static_cast<HBRUSH>(GetCurrentObject(b.Dc, OBJ_BRUSH)));
       }},
      {"frame (header without the count's high word)", false, [](Both& b, int rgn, int brush, HRGN r) {
         b.W.Rec(0x0429, {rgn, brush, 2, 3});  // height 2, width 3
         FrameRgn(b.Dc, r, static_cast<HBRUSH>(GetCurrentObject(b.Dc, OBJ_BRUSH)), 3, 2);
       }},
      {"invert", true, [](Both& b, int rgn, int, HRGN r) {
         b.Rect(0, 0, 20, 30);
         b.W.Rec(0x012A, {rgn});
         InvertRgn(b.Dc, r);
       }},
      {"paint", true, [](Both& b, int rgn, int, HRGN r) {
         b.W.Rec(0x012B, {rgn});
         PaintRgn(b.Dc, r);
       }},
      {"select as clip", true, [](Both& b, int rgn, int, HRGN r) {
         b.W.Rec(0x012C, {rgn});
         SelectClipRgn(b.Dc, r);
         b.Rect(0, 0, 40, 30);
       }},
      {"select object: the clip too", true, [](Both& b, int rgn, int, HRGN r) {
         b.W.Rec(0x012D, {rgn});
         SelectClipRgn(b.Dc, r);
         b.Rect(0, 0, 40, 30);
       }},
  };
  for (const Case& c : cases) {
    Both b;
    const int brush = b.Brush(RGB(180, 40, 0));
    RegionRecord(b.W, c.FullHeader);
    const int rgn = b.Slots++;
    HRGN r = TheRegion();
    c.Draw(b, rgn, brush, r);
    DeleteObject(r);
    std::vector<std::string> skipped;
    EXPECT_EQ(b.Played(&skipped), 0) << c.Name;
    EXPECT_TRUE(skipped.empty()) << c.Name << ": " << (skipped.empty() ? "" : skipped[0]);
  }
  // Scans running past their record are the file's fault.
  Wmf w = Wmf::Start(false, 1);
  w.Rec(0x020C, {10, 10});
  w.Rec(0x06FF, {0, 6, 0, 0, 5, 5, 4, 0, 0, 9, 9, 4, 0, 9});
  gdi_meta::WmfFacts facts;
  try {
    gdi_meta::LoadWmf(w.B, facts);
    ADD_FAILURE() << "a cut region loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message.find("META_CREATEREGION"), std::string::npos) << e.Message;
  }
}

TEST(GdiMetafile, OldBlockTransfersWithAndWithoutBitmap) {
  // A pattern fill: no bitmap and a spare word.
  {
    Both b;
    b.Brush(RGB(10, 20, 200));
    b.W.Rec(0x0922, {0x0021, 0x00F0, 0, 0, 0, 12, 20, 4, 6});  // PATCOPY, 20 x 12 at (6, 4)
    PatBlt(b.Dc, 6, 4, 20, 12, PATCOPY);
    b.W.Rec(0x0B23, {0x0021, 0x00F0, 0, 0, 0, 0, 0, 5, 5, 25, 30});  // stretch form: 5 x 5 at (30, 25)
    PatBlt(b.Dc, 30, 25, 5, 5, PATCOPY);
    EXPECT_EQ(b.Played(), 0);
  }
  // A monochrome bitmap of 10 x 2 (rows of two bytes padded to words): zero
  // bits take the text colour, one bits the background colour.
  {
    Both b;
    b.TextColor(RGB(255, 0, 0));
    b.BkColor(RGB(0, 0, 255));
    const uint8_t rows[4] = {0xA5, 0xC0, 0x0F, 0x40};
    std::vector<int> p = {0x0020, 0x00CC, 0, 0, 2, 10, 3, 4};  // SRCCOPY, source (0,0), 10 x 2 at (4, 3)
    for (int v : {0, 10, 2, 2, 0x0101}) p.push_back(v);       // type, width, height, bytes a row, planes and bits
    for (int i = 0; i < 4; i += 2) p.push_back(rows[i] | (rows[i + 1] << 8));
    Wmf& w = b.W;
    w.W16(static_cast<int>(3 + p.size()));
    w.W16(0);
    w.W16(0x0922);
    for (int v : p) w.W16(v);
    HBITMAP mono = CreateBitmap(10, 2, 1, 1, rows);
    HDC mem = CreateCompatibleDC(b.Dc);
    HGDIOBJ old = SelectObject(mem, mono);
    BitBlt(b.Dc, 4, 3, 10, 2, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(mono);
    EXPECT_EQ(b.Played(), 0);
  }
  // A 24-bit bitmap of 2 x 2, stretched; a 4-bit one needs a palette we do
  // not have and is listed.
  {
    Both b;
    const uint8_t px[8] = {0, 0, 255, 0, 255, 0, /* row 2 */ 255, 0};
    const uint8_t px2[8] = {0, 255, 255, 255, 255, 0, 0, 0};
    std::vector<int> p = {0x0020, 0x00CC, 2, 2, 0, 0, 20, 16, 5, 7};  // source 2 x 2 at (0,0) -> 16 x 20 at (7, 5)
    for (int v : {0, 2, 2, 6, 0x1801}) p.push_back(v);
    const uint8_t rows[12] = {px[0], px[1], px[2], px[3], px[4], px[5], px[6], px[7], px2[0], px2[1], px2[2], px2[3]};
    for (int i = 0; i < 12; i += 2) p.push_back(rows[i] | (rows[i + 1] << 8));
    Wmf& w = b.W;
    w.W16(static_cast<int>(3 + p.size()));
    w.W16(0);
    w.W16(0x0B23);
    for (int v : p) w.W16(v);
    BITMAPINFO256 bi{};
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biBitCount = 24;
    const uint8_t dib[16] = {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], 0, 0,
                             rows[6], rows[7], rows[8], rows[9], rows[10], rows[11], 0, 0};
    StretchDIBits(b.Dc, 7, 5, 16, 20, 0, 0, 2, 2, dib, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, SRCCOPY);
    w.Rec(0x0922, {0x0020, 0x00CC, 0, 0, 1, 1, 0, 0, 0, 1, 1, 2, 0x0401, 0});
    std::vector<std::string> skipped;
    EXPECT_EQ(b.Played(&skipped), 0);
    EXPECT_EQ(skipped, std::vector<std::string>{"META_BITBLT (palette bitmap)"});
  }
}

// ---------------------------------------------------------------- enhanced records beyond the recorder's

namespace gdi_metafile_test {

// An enhanced metafile of 64 x 48 pixels from records written by hand
// (object 1: a solid brush of colour 0x0060C0), loaded.
std::shared_ptr<gdi_meta::EmfPicture> HandMade(const std::function<void(gdi_meta::Writer&)>& records, int count) {
  gdi_meta::Writer w;
  const size_t at = w.Begin(gdi_meta::EMR_CREATEBRUSHINDIRECT);
  for (uint32_t v : {1u, 0u, 0xC06000u, 0u}) w.U32(v);
  w.End(at);
  records(w);
  const RECT frame(0, 0, MulDiv(kMetaW, 2540, 96), MulDiv(kMetaH, 2540, 96));
  return gdi_meta::LoadEmf(gdi_meta::BuildEmf(w.Bytes, static_cast<uint32_t>(count + 1), RECT(0, 0, kMetaW - 1, kMetaH - 1),
                                              frame, 2, u""));
}

void Play(Surface& s, const gdi_meta::EmfPicture& pic) {
  gdi_meta::Play(*gdi::LookupDC(s.Dc), s.Dc, pic, RECT(0, 0, s.W, s.H));
}

// A bitmap record's header, colours and pixels.
void PutDib(gdi_meta::Writer& w, int width, int height, int bits, const std::vector<uint32_t>& colors,
            const std::vector<uint8_t>& rows) {
  for (uint32_t v : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(-height)}) w.U32(v);
  w.U16(1);
  w.U16(static_cast<uint16_t>(bits));
  for (int i = 0; i < 6; ++i) w.U32(0);
  for (uint32_t c : colors) w.U32(c);
  w.Raw(rows.data(), rows.size());
}

}  // namespace gdi_metafile_test
using namespace gdi_metafile_test;

TEST(GdiMetafile, PolyDrawPlaysItsRunsAndClosesFigures) {
  const POINT pts[8] = {{2, 2}, {30, 2}, {30, 20}, {40, 5}, {60, 5}, {60, 40}, {40, 40}, {10, 44}};
  const uint8_t types[8] = {6, 2, 2 | 1, 6, 4, 4, 4 | 1, 2};
  Surface direct(kMetaW, kMetaH);
  MoveToEx(direct.Dc, 2, 2, nullptr);
  PolylineTo(direct.Dc, &pts[1], 2);
  LineTo(direct.Dc, 2, 2);
  MoveToEx(direct.Dc, 40, 5, nullptr);
  PolyBezierTo(direct.Dc, &pts[4], 3);
  LineTo(direct.Dc, 40, 5);
  LineTo(direct.Dc, 10, 44);
  for (bool small : {true, false}) {
    auto pic = HandMade(
        [&](gdi_meta::Writer& w) {
          const size_t at = w.Begin(small ? gdi_meta::EMR_POLYDRAW16 : gdi_meta::EMR_POLYDRAW);
          w.Rect(RECT(0, 0, -1, -1));
          w.U32(8);
          for (const POINT& p : pts) {
            if (small) {
              w.U16(static_cast<uint16_t>(p.X));
              w.U16(static_cast<uint16_t>(p.Y));
            } else {
              w.I32(p.X);
              w.I32(p.Y);
            }
          }
          w.Raw(types, 8);
          w.End(at);
        },
        1);
    Surface s(kMetaW, kMetaH);
    Play(s, *pic);
    EXPECT_EQ(Differences(s, direct), 0) << small;
    EXPECT_TRUE(pic->Skipped.empty());
  }
  // A Bézier run cut short is not drawn, and is listed.
  auto bad = HandMade(
      [&](gdi_meta::Writer& w) {
        const size_t at = w.Begin(gdi_meta::EMR_POLYDRAW16);
        w.Rect(RECT(0, 0, -1, -1));
        w.U32(3);
        for (int v : {2, 2, 30, 30, 40, 2}) w.U16(static_cast<uint16_t>(v));
        w.Raw("\x06\x04\x04", 3);
        w.End(at);
      },
      1);
  EXPECT_EQ(bad->Skipped, std::vector<std::string>{"EMR_POLYDRAW16 (bad point types)"});
  Surface s(kMetaW, kMetaH);
  Play(s, *bad);
  EXPECT_EQ(Differences(s, Surface(kMetaW, kMetaH)), 0);
}

TEST(GdiMetafile, AngleArcDrawsFromThePositionAlongTheSweep) {
  struct Case {
    float Start, Sweep;
    POINT On, Off;  // a pixel on the arc, one on the other side of the circle
  };
  // Centre (32, 24), radius 16; angles count anticlockwise from the x axis.
  const Case cases[] = {{0, 90, {43, 13}, {43, 35}}, {0, -90, {43, 35}, {43, 13}}, {180, 180, {32, 40}, {32, 8}},
                        {45, 400, {16, 24}, {40, 30}}};
  for (const Case& c : cases) {
    auto pic = HandMade(
        [&](gdi_meta::Writer& w) {
          size_t at = w.Begin(gdi_meta::EMR_MOVETOEX);
          w.I32(0);
          w.I32(47);
          w.End(at);
          at = w.Begin(gdi_meta::EMR_ANGLEARC);
          w.I32(32);
          w.I32(24);
          w.U32(16);
          w.F32(c.Start);
          w.F32(c.Sweep);
          w.End(at);
          at = w.Begin(gdi_meta::EMR_LINETO);  // on from where the arc ends
          w.I32(63);
          w.I32(0);
          w.End(at);
        },
        3);
    Surface s(kMetaW, kMetaH);
    Play(s, *pic);
    auto near = [&](POINT p) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (p.X + dx >= 0 && p.Y + dy >= 0 && p.X + dx < s.W && p.Y + dy < s.H && (s.At(p.X + dx, p.Y + dy) & 0xFFFFFF) == 0)
            return true;
      return false;
    };
    const double a0 = c.Start * M_PI / 180, a1 = (c.Start + c.Sweep) * M_PI / 180;
    const POINT from(static_cast<int>(std::lround(32 + 16 * std::cos(a0))), static_cast<int>(std::lround(24 - 16 * std::sin(a0))));
    const POINT to(static_cast<int>(std::lround(32 + 16 * std::cos(a1))), static_cast<int>(std::lround(24 - 16 * std::sin(a1))));
    EXPECT_TRUE(near(c.On)) << c.Start << " " << c.Sweep;
    EXPECT_FALSE(near(c.Off)) << c.Start << " " << c.Sweep;
    // The line in: halfway between (0, 47) and the arc's start; the line out:
    // halfway between the arc's end and (63, 0).
    EXPECT_TRUE(near(POINT(from.X / 2, (47 + from.Y) / 2))) << c.Start << " " << c.Sweep;
    EXPECT_TRUE(near(POINT((to.X + 63) / 2, to.Y / 2))) << c.Start << " " << c.Sweep;
  }
}

TEST(GdiMetafile, FrameRegionMaskAndParallelogramBlits) {
  // A frame of 3 x 2 around two rectangles, as FrameRgn draws it.
  auto framed = HandMade(
      [](gdi_meta::Writer& w) {
        const size_t at = w.Begin(gdi_meta::EMR_FRAMERGN);
        w.Rect(RECT(0, 0, -1, -1));
        w.U32(32 + 32);
        w.U32(1);
        w.I32(3);
        w.I32(2);
        for (uint32_t v : {32u, 1u, 2u, 32u}) w.U32(v);
        w.Rect(RECT(4, 4, 50, 40));
        w.Rect(RECT(4, 4, 30, 20));
        w.Rect(RECT(10, 20, 50, 40));
        w.End(at);
      },
      1);
  {
    Surface s(kMetaW, kMetaH), direct(kMetaW, kMetaH);
    Play(s, *framed);
    HRGN r = CreateRectRgn(4, 4, 30, 20), b = CreateRectRgn(10, 20, 50, 40);
    CombineRgn(r, r, b, RGN_OR);
    HBRUSH br = CreateSolidBrush(0xC06000);
    FrameRgn(direct.Dc, r, br, 3, 2);
    EXPECT_EQ(Differences(s, direct), 0);
    EXPECT_EQ(s.At(5, 5) & 0xFFFFFF, 0x0060C0u);
    EXPECT_EQ(s.At(15, 15) & 0xFFFFFF, 0xFFFFFFu);
    DeleteObject(br);
    DeleteObject(r);
    DeleteObject(b);
  }
  // Source: 4 x 2 pixels; mask: the left half of each row set.
  const std::vector<uint8_t> rows = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0,
                                     255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255, 0, 128, 128, 128, 0};
  const std::vector<uint8_t> maskRows = {0xC0, 0, 0, 0, 0xC0, 0, 0, 0};
  auto dibs = [&](gdi_meta::Writer& w, size_t at, uint32_t fieldsAt) {
    // Offsets: source header at the record's end, its rows, the mask's header, its rows.
    const uint32_t src = static_cast<uint32_t>(w.Bytes.size() - at) + 0;
    w.PutU32(at + fieldsAt + 4, src);
    w.PutU32(at + fieldsAt + 8, 40);
    w.PutU32(at + fieldsAt + 12, src + 40);
    w.PutU32(at + fieldsAt + 16, 32);
    w.PutU32(at + fieldsAt + 32, src + 72);
    w.PutU32(at + fieldsAt + 36, 48);
    w.PutU32(at + fieldsAt + 40, src + 120);
    w.PutU32(at + fieldsAt + 44, 8);
    PutDib(w, 4, 2, 32, {}, rows);
    PutDib(w, 4, 2, 1, {0, 0xFFFFFF}, maskRows);
  };
  // MASKBLT: the source where the mask is set, the destination elsewhere.
  auto masked = HandMade(
      [&](gdi_meta::Writer& w) {
        const size_t at = w.Begin(gdi_meta::EMR_MASKBLT);
        w.Rect(RECT(0, 0, -1, -1));
        for (int v : {6, 7, 4, 2}) w.I32(v);
        w.U32(0xAACC0020);  // the source where the mask is 1, the destination where it is 0
        w.I32(0);
        w.I32(0);
        for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) w.F32(f);
        w.U32(0);
        w.U32(DIB_RGB_COLORS);
        for (int i = 0; i < 4; ++i) w.U32(0);
        w.I32(0);
        w.I32(0);
        w.U32(DIB_RGB_COLORS);
        for (int i = 0; i < 4; ++i) w.U32(0);
        dibs(w, at, 80);
        w.End(at);
      },
      1);
  {
    Surface s(kMetaW, kMetaH), direct(kMetaW, kMetaH);
    Play(s, *masked);
    HDC mem;
    BITMAPINFO256 bi{};
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    mem = CreateCompatibleDC(nullptr);
    HBITMAP src = CreateDIBSection(mem, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    std::memcpy(bits, rows.data(), rows.size());
    SelectObject(mem, src);
    const uint8_t monoRows[4] = {0xC0, 0, 0xC0, 0};
    HBITMAP mask = CreateBitmap(4, 2, 1, 1, monoRows);
    MaskBlt(direct.Dc, 6, 7, 4, 2, mem, 0, 0, mask, 0, 0, 0xAACC0020);
    EXPECT_EQ(Differences(s, direct), 0);
    EXPECT_EQ(s.At(6, 7) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(s.At(8, 7) & 0xFFFFFF, 0xFFFFFFu);
    DeleteDC(mem);
    DeleteObject(src);
    DeleteObject(mask);
  }
  // PLGBLT: the source turned a quarter clockwise onto a 20 x 40 box at
  // (30, 4): its top row runs down the right side.
  auto turned = HandMade(
      [&](gdi_meta::Writer& w) {
        const size_t at = w.Begin(gdi_meta::EMR_PLGBLT);
        w.Rect(RECT(0, 0, -1, -1));
        for (int v : {50, 4, 50, 44, 30, 4}) w.I32(v);
        for (int v : {0, 0, 4, 2}) w.I32(v);
        for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) w.F32(f);
        w.U32(0);
        w.U32(DIB_RGB_COLORS);
        for (int i = 0; i < 4; ++i) w.U32(0);
        w.I32(0);
        w.I32(0);
        w.U32(DIB_RGB_COLORS);
        for (int i = 0; i < 4; ++i) w.U32(0);
        dibs(w, at, 92);
        w.End(at);
      },
      1);
  {
    Surface s(kMetaW, kMetaH);
    Play(s, *turned);
    // Source (x, y) lands at column 50 - 10 (y + 1/2), row 4 + 10 (x + 1/2).
    EXPECT_EQ(s.At(45, 9) & 0xFFFFFF, 0xFF0000u);   // (0, 0), masked in
    EXPECT_EQ(s.At(45, 19) & 0xFFFFFF, 0x00FF00u);  // (1, 0)
    EXPECT_EQ(s.At(45, 29) & 0xFFFFFF, 0xFFFFFFu);  // (2, 0), masked out
    EXPECT_EQ(s.At(35, 9) & 0xFFFFFF, 0x00FFFFu);   // (0, 1): cyan
    EXPECT_EQ(s.At(29, 9) & 0xFFFFFF, 0xFFFFFFu);   // outside
    EXPECT_EQ(s.At(45, 45) & 0xFFFFFF, 0xFFFFFFu);
    // Twice the size: the same picture, each pixel four.
    Surface big(2 * kMetaW, 2 * kMetaH);
    Play(big, *turned);
    EXPECT_EQ(big.At(90, 18) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(big.At(70, 18) & 0xFFFFFF, 0x00FFFFu);
    // A source rectangle far outside the bitmap takes nothing.
    std::vector<uint8_t> far = turned->Bytes;
    for (const auto& r : turned->Records)
      if (r.Type == gdi_meta::EMR_PLGBLT) {
        Put32(far, r.Offset + 48, 0x70000000u);
        Put32(far, r.Offset + 56, 0x70000000u);
      }
    Surface none(kMetaW, kMetaH);
    Play(none, *gdi_meta::LoadEmf(far));
    EXPECT_EQ(Differences(none, Surface(kMetaW, kMetaH)), 0);
  }
}

namespace gdi_metafile_test {

// Shapes that write a band's rows in every way the shape painters have:
// solid fills apart in one row and overlapping, a hatched brush over
// nothing behind, fills and lines mixing with what lies under them, a lone
// pixel in rows no fill reaches, a dashed pen with its gaps painted, and a
// brush whose pattern carries alpha bytes of its own.
void ShapesOfEveryPainter(HDC dc) {
  SelectObject(dc, GetStockObject(NULL_PEN));
  HBRUSH red = CreateSolidBrush(RGB(200, 20, 20)), blue = CreateSolidBrush(RGB(20, 20, 200));
  SelectObject(dc, red);
  Rectangle(dc, 2, 2, 21, 31);
  SelectObject(dc, blue);
  Rectangle(dc, 40, 4, 61, 41);
  Rectangle(dc, 15, 8, 45, 12);
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 120, 0));
  SelectObject(dc, hatch);
  SetBkMode(dc, TRANSPARENT);
  Rectangle(dc, 10, 14, 52, 36);
  SetBkMode(dc, OPAQUE);
  SetROP2(dc, R2_XORPEN);
  SelectObject(dc, red);
  Ellipse(dc, 25, 20, 63, 47);
  SetROP2(dc, R2_NOT);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  MoveToEx(dc, 0, 47, nullptr);
  LineTo(dc, 63, 0);
  SetROP2(dc, R2_COPYPEN);
  SetPixelV(dc, 33, 44, RGB(1, 2, 3));
  HPEN dash = CreatePen(PS_DASHDOT, 1, RGB(90, 0, 90));
  SelectObject(dc, dash);
  SetBkColor(dc, RGB(250, 250, 0));
  MoveToEx(dc, 0, 43, nullptr);
  LineTo(dc, 30, 43);
  SelectObject(dc, GetStockObject(NULL_PEN));
  struct {
    BITMAPINFOHEADER Header;
    uint32_t Pixels[4];
  } pattern{};
  pattern.Header.biSize = sizeof(BITMAPINFOHEADER);
  pattern.Header.biWidth = 2;
  pattern.Header.biHeight = 2;
  pattern.Header.biPlanes = 1;
  pattern.Header.biBitCount = 32;
  pattern.Pixels[0] = 0x00C08040u;
  pattern.Pixels[1] = 0x7F102030u;
  pattern.Pixels[2] = 0xFF405060u;
  pattern.Pixels[3] = 0x01FFFFFFu;
  HBRUSH patterned = CreateDIBPatternBrushPt(&pattern, DIB_RGB_COLORS);
  SelectObject(dc, patterned);
  Ellipse(dc, 4, 30, 24, 46);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(patterned);
  DeleteObject(dash);
  DeleteObject(hatch);
  DeleteObject(blue);
  DeleteObject(red);
}

// Distinct pixels with every alpha: what a picture held before, or memory
// that holds nothing yet.
void Scribble(Surface& s, uint32_t seed) {
  for (int i = 0; i < s.W * s.H; ++i) s.Bits[i] = (static_cast<uint32_t>(i) + seed) * 2654435761u;
}

std::string FirstDifference(const Surface& a, const Surface& b) {
  for (int y = 0; y < a.H; ++y)
    for (int x = 0; x < a.W; ++x)
      if (a.At(x, y) != b.At(x, y))
        return "at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(a.At(x, y)) + " / " +
               std::to_string(b.At(x, y));
  return {};
}

}  // namespace gdi_metafile_test

TEST(GdiMetafile, RowsMadeOpaqueAreTheRowsDrawnThenMadeOpaque) {
  // Every pixel, alpha byte included, of bands drawn opaque (over what the
  // picture held, or over memory holding nothing, taken as black) against
  // the whole picture drawn over the same and then given alpha 255: for
  // pictures of shapes alone, whose painters write the alpha, and pictures
  // with bitmaps, text and gradients, which are passed over afterwards.
  std::vector<Scene> scenes = Scenes();
  scenes.push_back({"shapes of every painter", ShapesOfEveryPainter});
  constexpr int W = 90, H = 70;
  const struct {
    int Top, Bottom;
  } bands[] = {{0, 17}, {17, 18}, {18, 45}, {45, 70}};
  for (const Scene& s : scenes) {
    HENHMETAFILE e = Record(s.Draw);
    ASSERT_NE(e, nullptr) << s.Name;
    const auto pic = gdi_meta::LookupPicture(e);
    for (const bool onNew : {false, true}) {
      SCOPED_TRACE(std::string(s.Name) + (onNew ? ", over nothing" : ", over an old picture"));
      Surface whole(W, H), banded(W, H);
      Scribble(whole, 7);
      if (onNew) whole.Clear(0);
      gdi_meta::Play(*gdi::LookupDC(whole.Dc), whole.Dc, *pic, RECT(0, 0, W, H));
      for (int i = 0; i < W * H; ++i) whole.Bits[i] |= 0xFF000000u;
      Scribble(banded, onNew ? 99 : 7);
      const gdi::DCPtr dc = gdi::LookupDC(banded.Dc);
      for (const auto& b : bands)
        gdi_meta::PlayRows(*dc, banded.Dc, *pic, RECT(0, 0, W, H), H, b.Top, b.Bottom, b.Top,
                           onNew ? gdi_meta::BandAlpha::OpaqueOnNew : gdi_meta::BandAlpha::Opaque);
      EXPECT_EQ(FirstDifference(banded, whole), "");
      // A band drawn into a bitmap holding only it: its rows alone written.
      Surface band(W, 30);
      Scribble(band, onNew ? 99 : 7 + 2 * W);
      gdi_meta::PlayRows(*gdi::LookupDC(band.Dc), band.Dc, *pic, RECT(0, 0, W, H), H, 5, 30, 3,
                         onNew ? gdi_meta::BandAlpha::OpaqueOnNew : gdi_meta::BandAlpha::Opaque);
      Surface untouched(W, 30);
      Scribble(untouched, onNew ? 99 : 7 + 2 * W);
      for (int y = 0; y < band.H; ++y)
        for (int x = 0; x < W; ++x) {
          const uint32_t want = y >= 3 && y < 28 ? whole.At(x, y + 2) : untouched.At(x, y);
          ASSERT_EQ(band.At(x, y), want) << x << "," << y;
        }
    }
    DeleteEnhMetaFile(e);
  }
  // A bitmap of fewer bits a pixel has no alpha to make opaque.
  HENHMETAFILE e = Record(ShapesOfEveryPainter);
  Surface deep(W, H, 24);
  EXPECT_THROW(gdi_meta::PlayRows(*gdi::LookupDC(deep.Dc), deep.Dc, *gdi_meta::LookupPicture(e), RECT(0, 0, W, H), H,
                                  0, H, 0, gdi_meta::BandAlpha::Opaque),
               std::invalid_argument);
  DeleteEnhMetaFile(e);
}

TEST(GdiMetafile, SolidFillsOfEveryLengthAndPlaceAreThePlainLoops) {
  // The fill the shapes' solid runs go through, and its vector part alone
  // where the processor has it, against a plain loop: every length up to a
  // few vector steps past the smallest the vector part takes, from every
  // dword of a 32-byte line; the dwords around the run untouched.
  constexpr uint32_t kGuard = 0x5A5A5A5Au, kValue = 0xFF123456u;
  std::vector<uint32_t> got(512), want(512);
  for (int vector = 0; vector < 2; ++vector) {
    if (vector && !cpufeatures::HasAVX2()) continue;
    for (size_t from = 0; from < 9; ++from)
      for (size_t n = 0; n <= 200; ++n) {
        std::fill(got.begin(), got.end(), kGuard);
        std::fill(want.begin(), want.end(), kGuard);
        for (size_t i = 0; i < n; ++i) want[from + 8 + i] = kValue;
        uint32_t* d = got.data() + from + 8;
        if (vector) {
          const size_t done = copybytes::FillDwordsAvx2(d, kValue, n);
          ASSERT_LE(done, n);
          std::fill(d + done, d + n, kValue);
        } else {
          copybytes::FillDwords(d, kValue, n);
        }
        ASSERT_EQ(got, want) << (vector ? "vector part" : "fill") << ", from " << from << ", " << n << " dwords";
      }
  }
}
