// Device contexts and objects: selection, deletion, saved states,
// coordinates, device capabilities, system metrics and colours, palettes.
#include <cmath>

#include "platform/winapi/GdiInternal.h"
#include "tests/winapi/GdiTestSupport.h"

using gditest::Join;
using gditest::Px;
using gditest::Surface;

// The pen is deleted while still selected, and its handle value is compared again further down, so
// the order of these calls is part of the test.
TEST(GdiDC, ObjectsSelectDeleteAndDescribeThemselves) {
  Surface s(4, 4);
  HPEN pen = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
  HBRUSH brush = CreateHatchBrush(HS_CROSS, RGB(4, 5, 6));
  EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
  EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
  EXPECT_EQ(GetObjectType(s.Dc), OBJ_MEMDC);
  LOGPEN lp{};
  // GetObject returns the number of bytes it wrote, so a result equal to the structure's size
  // shows that every field below was filled in.
  ASSERT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, PS_DASH);
  EXPECT_EQ(lp.lopnWidth.X, 3);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  LOGBRUSH lb{};
  ASSERT_EQ(GetObject(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, static_cast<ULONG_PTR>(HS_CROSS));

  HGDIOBJ oldPen = SelectObject(s.Dc, pen);
  EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(s.Dc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(s.Dc, OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(s.Dc, OBJ_BITMAP), s.Bmp);
  // Deleting a selected pen leaves the DC drawing with it.
  EXPECT_TRUE(DeleteObject(pen));
  // Type 0 means that the handle no longer names an object, even though the DC still holds the pen
  // and draws the next rectangle with it.
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_TRUE(Rectangle(s.Dc, 0, 0, 4, 4));
  // A COLORREF keeps red in its low byte while a 32-bit pixel keeps blue there, so the expected
  // colour goes through Px. The mask leaves the unused top byte out of the comparison.
  EXPECT_EQ(s.At(0, 0) & 0xFFFFFF, Px(RGB(1, 2, 3)));
  // Stock objects survive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
  EXPECT_EQ(SelectObject(s.Dc, oldPen), pen);  // the deleted pen's handle comes back
  // The brush has to leave the DC before it is deleted, so that the failures below concern a
  // handle that nothing holds any more.
  SelectObject(s.Dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
  // Bad handles fail quietly.
  EXPECT_EQ(SelectObject(s.Dc, brush), nullptr);
  EXPECT_EQ(GetObject(brush, sizeof lb, &lb), 0);
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_FALSE(Rectangle(nullptr, 0, 0, 1, 1));
}

TEST(GdiDC, ABitmapLivesInOneMemoryDCAtATime) {
  Surface s(2, 2);
  HDC other = CreateCompatibleDC(s.Dc);
  // Surface already has s.Bmp selected into its own DC, so a second memory DC is refused it and
  // null comes back.
  EXPECT_EQ(SelectObject(other, s.Bmp), nullptr);
  EXPECT_FALSE(DeleteObject(s.Bmp));  // still selected
  HGDIOBJ mono = SelectObject(s.Dc, s.OldBmp);
  EXPECT_EQ(mono, s.Bmp);
  // Once the Surface's DC has let go of the bitmap the same call succeeds, returning the bitmap
  // that the other DC held before.
  EXPECT_NE(SelectObject(other, s.Bmp), nullptr);
  EXPECT_EQ(GetCurrentObject(other, OBJ_BITMAP), s.Bmp);
  // The inner call runs first: it takes s.Bmp out of the other DC and returns it, and the outer
  // call puts it back into the Surface's DC.
  SelectObject(s.Dc, SelectObject(other, s.OldBmp));
  DeleteDC(other);
}

TEST(GdiDC, SaveAndRestoreBringBackTheState) {
  Surface s(2, 2);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SetTextColor(s.Dc, RGB(1, 1, 1));
  // SaveDC returns the level it saved, counted from the bottom of the DC's stack. Text colour
  // 1,1,1 belongs to level one, and 2,2,2 with the red pen and XOR mode to level two.
  const int one = SaveDC(s.Dc);
  SelectObject(s.Dc, red);
  SetTextColor(s.Dc, RGB(2, 2, 2));
  SetROP2(s.Dc, R2_XORPEN);
  const int two = SaveDC(s.Dc);
  EXPECT_EQ(two, one + 1);
  SetTextColor(s.Dc, RGB(3, 3, 3));
  // A negative argument counts back from the newest save, so -1 pops level two and brings back
  // colour 2,2,2.
  EXPECT_TRUE(RestoreDC(s.Dc, -1));
  EXPECT_EQ(GetTextColor(s.Dc), RGB(2, 2, 2));
  // A positive argument names a level. Restoring it also undoes the pen and the raster operation,
  // which were changed after that save.
  EXPECT_TRUE(RestoreDC(s.Dc, one));
  EXPECT_EQ(GetTextColor(s.Dc), RGB(1, 1, 1));
  EXPECT_EQ(GetROP2(s.Dc), R2_COPYPEN);
  EXPECT_EQ(GetCurrentObject(s.Dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_FALSE(RestoreDC(s.Dc, one));  // already popped
  EXPECT_FALSE(RestoreDC(s.Dc, 0));
  // The restore has already put the black stock pen back, so the red one is no longer selected
  // when it is deleted.
  DeleteObject(red);
}

TEST(GdiDC, MapModesAndTransformsMapPoints) {
  Surface s(20, 20);
  POINT p[2] = {{254, -254}, {0, 0}};
  SetMapMode(s.Dc, MM_LOMETRIC);
  ASSERT_TRUE(LPtoDP(s.Dc, p, 2));
  EXPECT_EQ(p[0], POINT(96, 96));  // 25.4 mm is one inch at 96 dpi, y grows upwards
  SetMapMode(s.Dc, MM_ANISOTROPIC);
  SetWindowExtEx(s.Dc, 100, 100, nullptr);
  SetViewportExtEx(s.Dc, 200, 400, nullptr);
  SetViewportOrgEx(s.Dc, 1, 2, nullptr);
  p[0] = POINT(10, 10);
  LPtoDP(s.Dc, p, 1);
  // The scale is viewport extent over window extent, and the viewport origin is added last: x = 10
  // * 200 / 100 + 1 = 21 and y = 10 * 400 / 100 + 2 = 42.
  EXPECT_EQ(p[0], POINT(21, 42));
  DPtoLP(s.Dc, p, 1);
  EXPECT_EQ(p[0], POINT(10, 10));
  // Isotropic: the smaller scale wins on both axes.
  SetMapMode(s.Dc, MM_ISOTROPIC);
  // In isotropic mode the window extent has to be set before the viewport extent, because the
  // viewport is adjusted to fit it.
  SetWindowExtEx(s.Dc, 100, 100, nullptr);
  SetViewportExtEx(s.Dc, 200, 400, nullptr);
  p[0] = POINT(10, 10);
  LPtoDP(s.Dc, p, 1);
  // The scales asked for are 2 and 4, so both axes use 2. With the origin still at (1, 2) this
  // gives 10 * 2 + 1 = 21 and 10 * 2 + 2 = 22.
  EXPECT_EQ(p[0], POINT(21, 22));
  // Drawing goes through the mapping: a 2x2 logical rectangle at 2x scale.
  SetMapMode(s.Dc, MM_ANISOTROPIC);
  SetWindowExtEx(s.Dc, 1, 1, nullptr);
  SetViewportExtEx(s.Dc, 2, 2, nullptr);
  SetViewportOrgEx(s.Dc, 0, 0, nullptr);
  const RECT rc{1, 1, 3, 3};
  FillRect(s.Dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Logical 1 to 3 becomes device 2 to 6 with the far edge left out. Pixels 2 and 5 are therefore
  // the first and last ones filled, while 1 and 6 stay white.
  EXPECT_EQ(s.At(2, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.At(5, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.At(6, 6) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(s.At(1, 1) & 0xFFFFFF, 0xFFFFFFu);
  // World transforms need the advanced mode.
  SetMapMode(s.Dc, MM_TEXT);
  XFORM rot{0, 1, -1, 0, 0, 0};  // 90 degrees
  EXPECT_FALSE(SetWorldTransform(s.Dc, &rot));
  SetGraphicsMode(s.Dc, GM_ADVANCED);
  ASSERT_TRUE(SetWorldTransform(s.Dc, &rot));
  p[0] = POINT(10, 0);
  LPtoDP(s.Dc, p, 1);
  // With this matrix x' = -y and y' = x, so (10, 0) lands on (0, 10).
  EXPECT_EQ(p[0], POINT(0, 10));
  // A return of 0 is a refusal. After the transform is reset to identity the same call succeeds
  // and returns the previous mode.
  EXPECT_EQ(SetGraphicsMode(s.Dc, GM_COMPATIBLE), 0);  // not with a transform in place
  ModifyWorldTransform(s.Dc, nullptr, MWT_IDENTITY);
  EXPECT_EQ(SetGraphicsMode(s.Dc, GM_COMPATIBLE), GM_ADVANCED);
}

TEST(GdiDC, RotatedShapesFollowTheWorldTransform) {
  Surface s(8, 5);
  SetGraphicsMode(s.Dc, GM_ADVANCED);
  XFORM rot{0, 1, -1, 0, 5, 0};  // (x, y) -> (5 - y, x)
  ASSERT_TRUE(SetWorldTransform(s.Dc, &rot));
  SelectObject(s.Dc, GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(Rectangle(s.Dc, 0, 0, 4, 2));
  // Logical pixels with x 0 to 3 and y 0 to 1 go to columns 5 - y, which are 5 and 4, and to rows
  // 0 to 3. The 4x2 rectangle thus stands upright, two wide and four high.
  EXPECT_EQ(Join(s.Mask()), Join({"....##..", "....##..", "....##..", "....##..", "........"}));
  // A rotated ellipse stays inside its rotated box.
  Surface e(12, 12);
  SetGraphicsMode(e.Dc, GM_ADVANCED);
  XFORM r45{0.70710678f, 0.70710678f, -0.70710678f, 0.70710678f, 6, 0};
  SetWorldTransform(e.Dc, &r45);
  // The DC still has its default white brush, so only the black outline differs from the white
  // surface and is counted below.
  ASSERT_TRUE(Ellipse(e.Dc, 0, 0, 8, 4));
  int drawn = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      if ((e.At(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        ++drawn;
        // Back into the ellipse's own frame: within its box, with a pixel to spare.
        const double u = (x - 6) * 0.70710678 + y * 0.70710678, v = -(x - 6) * 0.70710678 + y * 0.70710678;
        EXPECT_TRUE(u > -1.5 && u < 9.5 && v > -1.5 && v < 5.5) << x << "," << y;
      }
  // Without this check the loop would also pass if nothing had been drawn at all.
  EXPECT_GT(drawn, 10);
}

TEST(GdiDC, ScreenCapabilitiesMetricsAndColours) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHBLT);
  EXPECT_EQ(SetPixel(screen, 5, 5, RGB(9, 8, 7)), RGB(9, 8, 7));
  EXPECT_EQ(GetPixel(screen, 5, 5), RGB(9, 8, 7));
  // A point outside the surface yields CLR_INVALID, which no RGB value can equal.
  EXPECT_EQ(GetPixel(screen, -1, 5), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(GetObjectType(screen), 0u);
  // Windows come from the window layer's hook; without one there is no DC.
  if (!gdi::WindowDCHook) {
    // The made-up window handle is tried only when no hook is installed, since a hook would decide
    // the answer itself.
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr);
  }

  const std::pair<int, int> metrics[] = {{SM_CXVSCROLL, 17}, {SM_CYHSCROLL, 17}, {SM_CXEDGE, 2}, {SM_CYEDGE, 2},
                                         {SM_CXBORDER, 1},   {SM_CYBORDER, 1},   {SM_CXSCREEN, gdi::ScreenWidth}};
  for (const auto& [m, v] : metrics) EXPECT_EQ(GetSystemMetrics(m), v) << m;
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  EXPECT_EQ(face, GetSysColorBrush(COLOR_BTNFACE));
  // Deleting a system colour brush reports success but has no effect: the GetObject call below
  // still reads the brush through the same handle.
  EXPECT_TRUE(DeleteObject(face));
  LOGBRUSH lb{};
  ASSERT_EQ(GetObject(face, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));
  // FillRect takes a system colour index plus one as a brush.
  Surface s(1, 1);
  RECT rc{0, 0, 1, 1};
  // The added one keeps colour index 0 distinct from a null brush handle.
  FillRect(s.Dc, &rc, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(s.At(0, 0) & 0xFFFFFF, Px(GetSysColor(COLOR_HIGHLIGHT)));
}

TEST(GdiDC, PalettesAndTheirTables) {
  HPALETTE ht = CreateHalftonePalette(nullptr);
  std::vector<PALETTEENTRY> e(256);
  // With a null buffer the call returns the number of entries and copies nothing.
  ASSERT_EQ(GetPaletteEntries(ht, 0, 0, nullptr), 256u);
  ASSERT_EQ(GetPaletteEntries(ht, 0, 256, e.data()), 256u);
  // The static colours sit at both ends.
  EXPECT_EQ(e[0], (PALETTEENTRY{0, 0, 0, 0}));
  EXPECT_EQ(e[7], (PALETTEENTRY{192, 192, 192, 0}));
  EXPECT_EQ(e[255], (PALETTEENTRY{255, 255, 255, 0}));
  EXPECT_EQ(e[249], (PALETTEENTRY{255, 0, 0, 0}));
  // Every level of the 6x6x6 cube is there.
  for (int r = 0; r < 6; ++r)
    for (int b = 0; b < 6; ++b) {
      // Levels are 51 apart, so level 5 is 255. Green stays at 0, which makes this 36 of the
      // cube's 216 colours.
      const UINT i = GetNearestPaletteIndex(ht, RGB(r * 51, 0, b * 51));
      EXPECT_EQ(RGB(e[i].peRed, e[i].peGreen, e[i].peBlue), RGB(r * 51, 0, b * 51));
    }
  // A small palette: nearest colour, entry updates.
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  // LOGPALETTE already contains one entry, so room for two more makes a palette of three. The
  // later entries lie past the declared array and are reached through a cast pointer.
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {0, 0, 0, 0};
  reinterpret_cast<PALETTEENTRY*>(lp->palPalEntry)[1] = {200, 0, 0, 0};
  reinterpret_cast<PALETTEENTRY*>(lp->palPalEntry)[2] = {0, 0, 200, 0};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  // The squared distance to entry 1 is 50² + 20² + 30² = 3800, against 23800 for black and 51800
  // for the blue entry.
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(150, 20, 30)), 1u);
  const PALETTEENTRY green{0, 255, 0, 0};
  // Five entries are asked for from index 2 of a three-entry palette, so only one is set and the
  // single source entry is enough.
  EXPECT_EQ(SetPaletteEntries(pal, 2, 5, &green), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(10, 200, 10)), 2u);
  lp->palNumEntries = 0;
  EXPECT_EQ(CreatePalette(lp), nullptr);
  // DIB_PAL_COLORS tables index the DC's palette.
  Surface s(1, 1);
  EXPECT_EQ(SelectPalette(s.Dc, pal, FALSE), GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(s.Dc), 3u);
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4);
  auto* bh = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  *bh = BITMAPINFOHEADER();
  bh->biWidth = 1;
  bh->biHeight = 1;
  bh->biBitCount = 1;
  // For DIB_PAL_COLORS the table holds 16-bit palette indices instead of colours: pixel value 0
  // means palette entry 2, and value 1 means entry 1.
  const WORD idx[2] = {2, 1};
  std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), idx, 4);
  HBITMAP dib = CreateDIBSection(s.Dc, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_PAL_COLORS, nullptr, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, dib);
  // The new section's pixel is 0, which leads through the table to palette entry 2, the one
  // changed to green above.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
  DeleteDC(dc);
  DeleteObject(dib);
  SelectPalette(s.Dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  std::vector<PALETTEENTRY> sys(256);
  EXPECT_EQ(GetSystemPaletteEntries(s.Dc, 0, 256, sys.data()), 256u);
  EXPECT_EQ(sys[255], (PALETTEENTRY{255, 255, 255, 0}));
  DeleteObject(pal);
  DeleteObject(ht);
}

TEST(GdiDC, WindowDCsDrawIntoASharedBufferAtTheirOrigin) {
  auto buffer = gdi::NewBitmap(10, 6, 32, true);
  // The origin and the clip region are both in buffer coordinates: logical (0, 0) is buffer pixel
  // (3, 2), and drawing is held to columns 3 to 7 and rows 2 to 4.
  HDC dc = gdi::CreateDCOverBitmap(buffer, nullptr, POINT(3, 2), gdi::Region(RECT(3, 2, 8, 5)));
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), OBJ_DC);
  const RECT all{-5, -5, 20, 20};
  // The rectangle reaches far beyond the region on every side, so the white area read back below
  // shows the clipping alone.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetPixelV(dc, 0, 0, RGB(255, 0, 0));
  std::vector<std::string> rows;
  for (int y = 0; y < 6; ++y) {
    std::string r;
    for (int x = 0; x < 10; ++x) {
      const uint32_t v = reinterpret_cast<uint32_t*>(buffer->Pixels.Row(y))[x] & 0xFFFFFF;
      // Untouched pixels are still 0 and print as a dot. Anything that is neither 0 nor white
      // prints as r, here the red pixel.
      r += v == 0 ? '.' : v == 0xFFFFFF ? 'w' : 'r';
    }
    rows.push_back(r);
  }
  EXPECT_EQ(Join(rows), Join({"..........", "..........", "...rwwww..", "...wwwww..", "...wwwww..", ".........."}));
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}
