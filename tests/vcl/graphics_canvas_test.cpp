// Colours, fonts, pens, brushes, the canvas on a bitmap, and the picture
// registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Jpeg.h"

namespace graphics_canvas_test {

TEST(Colors, NamesAndHexRoundTrip) {
  EXPECT_EQ(ColorToString(clRed), "clRed");
  EXPECT_EQ(ColorToString(clBtnFace), "clBtnFace");
  EXPECT_EQ(ColorToString(0x123456), "$00123456");
  EXPECT_EQ(StringToColor("clbtnface"), clBtnFace);
  EXPECT_EQ(StringToColor("$00FF00"), 0x00FF00);
  EXPECT_EQ(StringToColor("255"), 0xFF);
  EXPECT_EQ(StringToColor(ColorToString(clHighlight)), clHighlight);
  EXPECT_THROW(StringToColor("reddish"), EConvertError);
  int32_t c = 0;
  EXPECT_TRUE(IdentToColor("clWindow", c));
  EXPECT_EQ(c, clWindow);
  EXPECT_FALSE(IdentToColor("clNothing", c));
  // System colours resolve through the drawing layer; RGB passes through.
  EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<TColor>(GetSysColor(COLOR_BTNFACE) & 0xFFFFFF));
  EXPECT_EQ(ColorToRGB(0x0A0B0C), 0x0A0B0C);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
}

TEST(Font, SizeAndHeightFollowPixelsPerInch) {
  TFont f;
  int changes = 0;
  f.OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(12);
  EXPECT_EQ(f.Height(), -16);
  f.SetSize(12);  // no change, no event
  f.SetStyle({fsBold, fsItalic});
  EXPECT_TRUE(f.Style().Contains(fsItalic));
  EXPECT_EQ(changes, 2);
  HFONT h = f.Handle();
  EXPECT_NE(h, HFONT{});
  f.SetName("Arial");  // a new handle is made on the next request
  EXPECT_FALSE(f.HandleAllocated());
  TFont g;
  g.Assign(&f);
  EXPECT_EQ(g.Name(), "Arial");
  EXPECT_EQ(g.Height(), -16);
}

uint32_t Px(TBitmap& b, int x, int y) { return b.Image().PixelBGRA(x, y) & 0xFFFFFF; }

TEST(Canvas, DrawsOnTheBitmapAndNotifies) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(20, 10);
  int changes = 0;
  bmp.OnChange = [&](TObject*) { ++changes; };
  TCanvas* c = bmp.Canvas();
  c->Brush()->SetColor(clBlue);
  c->FillRect(TRect(0, 0, 20, 10));
  EXPECT_EQ(Px(bmp, 19, 9), 0x0000FFu);
  c->Pen()->SetColor(clRed);
  c->MoveTo(0, 5);
  c->LineTo(20, 5);
  EXPECT_EQ(Px(bmp, 10, 5), 0xFF0000u);
  EXPECT_EQ(c->PenPos(), TPoint(20, 5));
  c->SetPixels(3, 3, clLime);
  EXPECT_EQ(c->Pixels(3, 3), static_cast<TColor>(RGB(0, 255, 0)));
  EXPECT_GE(changes, 3);
  // A brush change between two fills takes effect.
  c->Brush()->SetColor(clYellow);
  c->FillRect(TRect(0, 0, 2, 2));
  EXPECT_EQ(Px(bmp, 1, 1), 0xFFFF00u);
  // Setting the colour makes a clear brush solid again, also when the colour
  // is the one it had: a control that paints its background in its colour
  // and then its text with a clear brush fills again at its next paint.
  c->SetPixels(1, 1, clRed);
  c->Brush()->SetStyle(bsClear);
  c->Brush()->SetColor(clYellow);
  c->FillRect(TRect(0, 0, 2, 2));
  EXPECT_EQ(Px(bmp, 1, 1), 0xFFFF00u);
  EXPECT_EQ(c->ClipRect(), TRect(0, 0, 20, 10));
}

TEST(Canvas, TextAndCopies) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(60, 20);
  TCanvas* c = bmp.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect(0, 0, 60, 20));
  c->Font()->SetColor(clBlack);
  TSize ext = c->TextExtent("Hi");
  EXPECT_GT(ext.cx, 0);
  EXPECT_GT(ext.cy, 0);
  c->TextOut(2, 2, "Hi");
  int dark = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) dark += Px(bmp, x, y) == 0;
  EXPECT_GT(dark, 0);

  // Draw copies one bitmap into another at its own size.
  TBitmap red;
  red.SetPixelFormat(pf24bit);
  red.SetSize(4, 4);
  red.Canvas()->Brush()->SetColor(clRed);
  red.Canvas()->FillRect(TRect(0, 0, 4, 4));
  c->Draw(50, 10, &red);
  EXPECT_EQ(Px(bmp, 53, 13), 0xFF0000u);
  EXPECT_EQ(Px(bmp, 54, 14), 0xFFFFFFu);
  c->StretchDraw(TRect(0, 0, 8, 8), &red);
  EXPECT_EQ(Px(bmp, 7, 7), 0xFF0000u);
  // A transparent bitmap leaves its transparent colour out.
  red.Canvas()->Brush()->SetColor(clGreen);
  red.Canvas()->FillRect(TRect(0, 2, 4, 4));  // bottom half green: the bottom-left pixel
  red.SetTransparent(true);
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect(0, 0, 60, 20));
  c->Draw(10, 10, &red);
  EXPECT_EQ(Px(bmp, 10, 10), 0xFF0000u);
  EXPECT_EQ(Px(bmp, 10, 13), 0xFFFFFFu);
}

// A picture class of this test, to exercise the registry.
class TTestGraphic : public TBitmap {};

TEST(PictureRegistry, ChoosesByExtensionInAnyCase) {
  auto dir = std::filesystem::temp_directory_path() / ("vclgfx_reg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(3, 2);
  std::string upper = (dir / "PIC.BMP").string();
  bmp.SaveToFile(upper);
  TPicture pic;
  int changes = 0;
  pic.OnChange = [&](TObject*) { ++changes; };
  pic.LoadFromFile(upper);
  ASSERT_NE(dynamic_cast<TBitmap*>(pic.Graphic()), nullptr);
  EXPECT_EQ(pic.Width(), 3);
  EXPECT_EQ(pic.Height(), 2);
  EXPECT_GE(changes, 1);
  // Changing the graphic reaches the picture's handler.
  int before = changes;
  pic.Bitmap()->SetWidth(5);
  EXPECT_GT(changes, before);

  try {
    pic.LoadFromFile((dir / "x.Xyz").string());
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Unknown picture file extension (.Xyz)");
  }
  // A failed load keeps the previous picture.
  EXPECT_EQ(pic.Width(), 5);

  // Saving over an existing file replaces it; a failed save leaves it whole.
  pic.SaveToFile(upper);
  TBitmap back;
  back.LoadFromFile(upper);
  EXPECT_EQ(back.Width(), 5);
  struct TFailing : TBitmap {
    void SaveToStream(TStream* s) override {
      s->WriteBuffer("BM", 2);
      throw EWriteError("disk full");
    }
  } failing;
  failing.SetSize(1, 1);
  EXPECT_THROW(failing.SaveToFile(upper), EWriteError);
  back.LoadFromFile(upper);
  EXPECT_EQ(back.Width(), 5);
  std::filesystem::remove_all(dir);
}

TEST(PictureRegistry, FiltersLastRegistrationWinsAndUnregister) {
  EXPECT_EQ(GraphicFilter(GraphicClassOf<TBitmap>()), "All (*.bmp)|*.bmp|Bitmaps (*.bmp)|*.bmp");
  EXPECT_EQ(GraphicExtension(GraphicClassOf<TJPEGImage>()), "jpg");
  EXPECT_EQ(GraphicFileMask(GraphicClassOf<TIcon>()), "*.ico;*.cur");
  std::string all = GraphicFilter(GraphicClassOf<TGraphic>());
  for (const char* mask : {"*.bmp", "*.ico", "*.cur", "*.jpg", "*.jpeg"})
    EXPECT_NE(all.find(mask), std::string::npos) << mask;

  TPicture::RegisterFileFormat("bmp", "Test pictures", GraphicClassOf<TTestGraphic>());
  EXPECT_EQ(GraphicFilter(GraphicClassOf<TTestGraphic>()), "All (*.bmp)|*.bmp|Test pictures (*.bmp)|*.bmp");
  // The subclass's registration also counts as a bitmap format; an
  // extension registered twice is listed once.
  EXPECT_EQ(GraphicFileMask(GraphicClassOf<TBitmap>()), "*.bmp");
  EXPECT_EQ(GraphicFilter(GraphicClassOf<TGraphic>()).find("Bitmaps (*.bmp)"), std::string::npos);
  auto dir = std::filesystem::temp_directory_path() / ("vclgfx_reg2_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TBitmap bmp;
  bmp.SetSize(2, 2);
  bmp.SaveToFile((dir / "a.bmp").string());
  TPicture pic;
  pic.LoadFromFile((dir / "a.bmp").string());
  EXPECT_NE(dynamic_cast<TTestGraphic*>(pic.Graphic()), nullptr);
  TPicture::UnregisterGraphicClass(GraphicClassOf<TTestGraphic>());
  pic.LoadFromFile((dir / "a.bmp").string());
  EXPECT_EQ(dynamic_cast<TTestGraphic*>(pic.Graphic()), nullptr);
  EXPECT_EQ(GraphicFileMask(GraphicClassOf<TBitmap>()), "*.bmp");
  std::filesystem::remove_all(dir);
}

TEST(Picture, AssignCopiesTheGraphicOfItsClass) {
  TPicture a;
  a.Bitmap()->SetPixelFormat(pf8bit);
  a.Bitmap()->SetSize(4, 3);
  TPicture b;
  b.Assign(&a);
  ASSERT_NE(b.Graphic(), a.Graphic());
  ASSERT_NE(dynamic_cast<TBitmap*>(b.Graphic()), nullptr);
  EXPECT_EQ(static_cast<TBitmap*>(b.Graphic())->PixelFormat(), pf8bit);
  EXPECT_TRUE(b.Graphic()->Equals(a.Graphic()));
  b.Icon();  // forces an (empty) icon
  EXPECT_NE(dynamic_cast<TIcon*>(b.Graphic()), nullptr);
  EXPECT_EQ(b.Width(), 0);
  b.Assign(nullptr);
  EXPECT_EQ(b.Graphic(), nullptr);
}

// A picture that only knows how to draw itself: a red square.
class TRedSquare : public TGraphic {
 public:
  void Assign(TPersistent* Source) override {
    if (!dynamic_cast<TRedSquare*>(Source)) TGraphic::Assign(Source);
  }
  void Draw(TCanvas* c, const TRect& r) override {
    c->Brush()->SetColor(clRed);
    c->FillRect(r);
  }
  bool Empty() const override { return false; }
  int32_t Width() const override { return 6; }
  int32_t Height() const override { return 5; }
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  void LoadFromStream(TStream*) override {}
  void SaveToStream(TStream*) override {}
};

TEST(BitmapAssign, FromAnyPicture) {
  TRedSquare sq;
  TBitmap a;
  a.Assign(&sq);  // drawn
  ASSERT_EQ(a.Width(), 6);
  EXPECT_EQ(Px(a, 5, 4), 0xFF0000u);

  TJPEGImage j;
  j.Assign(&a);
  TMemoryStream ms;
  j.SaveToStream(&ms);
  ms.SetPosition(0);
  TJPEGImage loaded;
  loaded.LoadFromStream(&ms);
  TBitmap b;
  b.Assign(&loaded);  // the JPEG's own conversion: its decoded pixels
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.Height(), 5);

  TPicture pic;
  GraphicClassOf<TRedSquare>();  // makes the class known to TPicture
  pic.SetGraphic(&sq);            // copied by its class
  ASSERT_NE(dynamic_cast<TRedSquare*>(pic.Graphic()), nullptr);
  TBitmap c;
  c.Assign(&pic);
  EXPECT_EQ(Px(c, 0, 0), 0xFF0000u);
}

}  // namespace graphics_canvas_test
