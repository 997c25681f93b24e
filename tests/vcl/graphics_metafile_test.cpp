// TMetafile and TMetafileCanvas: recording, sizes, saving and loading, the
// picture registry, and what the callers of a drawn metafile rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

namespace graphics_metafile_test {

// A frame-like picture: a dark border, a white centre, a red corner mark.
void DrawFrame(TMetafile& m, int w, int h) {
  m.SetWidth(w);
  m.SetHeight(h);
  TMetafileCanvas c(&m, HDC{}, "Velmora", "Test frame");
  c.Brush()->SetColor(static_cast<TColor>(0x303030));
  c.Pen()->SetStyle(psClear);
  c.Rectangle(0, 0, w / 5, h);
  c.Rectangle(0, 0, w, h / 5);
  c.Brush()->SetColor(clWhite);
  c.Rectangle(w / 5, h / 5, w * 4 / 5, h * 4 / 5);
  c.Brush()->SetColor(clRed);
  c.Ellipse(w - w / 5, h - h / 5, w, h);
}

std::vector<uint8_t> Saved(TMetafile& m) {
  TMemoryStream s;
  m.SaveToStream(&s);
  std::vector<uint8_t> b(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!b.empty()) s.ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
  return b;
}

// A 32-bit bitmap of the given colour with the metafile drawn stretched over it.
std::unique_ptr<TBitmap> Render(TMetafile& m, int w, int h, TColor bg) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(bg);
  b->Canvas()->FillRect(TRect(0, 0, w, h));
  b->Canvas()->StretchDraw(TRect(0, 0, w, h), &m);
  return b;
}

uint32_t Px(TBitmap& b, int x, int y) { return static_cast<uint32_t*>(b.ScanLine(y))[x] & 0xFFFFFF; }

}  // namespace graphics_metafile_test

using namespace graphics_metafile_test;

TEST(Metafile, CanvasRecordsKeepingTheSizeSetBefore) {
  TMetafile m;
  DrawFrame(m, 200, 120);
  EXPECT_FALSE(m.Empty());
  EXPECT_TRUE(m.Enhanced());
  EXPECT_TRUE(m.Transparent());
  EXPECT_EQ(m.Width(), 200);
  EXPECT_EQ(m.Height(), 120);
  EXPECT_EQ(m.MMWidth(), MulDiv(200, 2540, 96));
  EXPECT_EQ(m.CreatedBy(), "Velmora");
  EXPECT_EQ(m.Description(), "Test frame");
  m.SetMMWidth(5000);
  EXPECT_EQ(m.MMWidth(), 5000);
  EXPECT_EQ(m.Width(), MulDiv(5000, 96, 2540));
  m.SetWidth(333);
  EXPECT_EQ(m.Width(), 333);

  // Save, load, save: the same bytes, and the size the frame gives.
  TMetafile fresh;
  DrawFrame(fresh, 200, 120);
  const auto bytes = Saved(fresh);
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  TMetafile back;
  back.LoadFromStream(&s);
  EXPECT_EQ(back.Width(), 200);
  EXPECT_EQ(back.Height(), 120);
  EXPECT_EQ(Saved(back), bytes);
  // The handle gives the same bytes; a metafile taking a handle shows its picture.
  HENHMETAFILE h = back.Handle();
  std::vector<uint8_t> viaHandle(GetEnhMetaFileBits(h, 0, nullptr));
  GetEnhMetaFileBits(h, static_cast<UINT>(viaHandle.size()), viaHandle.data());
  EXPECT_EQ(viaHandle, bytes);
  TMetafile taker;
  taker.SetHandle(CopyEnhMetaFile(h, nullptr));
  EXPECT_EQ(taker.Width(), 200);
  EXPECT_EQ(Saved(taker), bytes);
  TMetafile copy;
  copy.Assign(&back);
  EXPECT_EQ(Saved(copy), bytes);
  // A recorded picture has no Windows-metafile form: asked for one, saving
  // says so and writes nothing.
  copy.SetEnhanced(false);
  TMemoryStream refused;
  try {
    copy.SaveToStream(&refused);
    ADD_FAILURE() << "a recorded picture saved as a Windows metafile";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message.find(".emf"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(refused.Size(), 0);
  back.Clear();
  EXPECT_TRUE(back.Empty());
  EXPECT_EQ(back.Width(), 0);
}

TEST(Metafile, DrawnPicturesKeepUnpaintedPixelsAndTheCentreKey) {
  TMetafile m;
  DrawFrame(m, 170, 130);
  // The centre colour is exact at any size; a key under unpainted pixels stays.
  for (auto [w, h] : {std::pair{17, 13}, std::pair{170, 130}, std::pair{611, 401}, std::pair{1700, 900}}) {
    auto b = Render(m, w, h, static_cast<TColor>(0x030201));  // $010203 as a colour value: red 3, green 2, blue 1
    EXPECT_EQ(Px(*b, w / 2, h / 2), 0xFFFFFFu) << w << "x" << h;
    EXPECT_EQ(Px(*b, 0, 0), 0x303030u) << w << "x" << h;
  }
  // On white and on black: the renderings differ exactly where nothing is painted.
  TMetafile sparse;
  sparse.SetWidth(40);
  sparse.SetHeight(30);
  {
    TMetafileCanvas c(&sparse, HDC{});
    c.Brush()->SetColor(clBlue);
    c.Rectangle(5, 5, 20, 20);
  }
  auto white = Render(sparse, 80, 60, clWhite), black = Render(sparse, 80, 60, clBlack);
  int painted = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t a = Px(*white, x, y), b = Px(*black, x, y);
      if (a == b) ++painted;
      else { EXPECT_TRUE(a == 0xFFFFFF && b == 0) << x << "," << y; }
    }
  EXPECT_EQ(Px(*white, 25, 25), 0x0000FFu);  // blue in the low byte
  // The box and its pen, 2 x 2 scaled: 32 x 32 pixels at the most.
  EXPECT_GT(painted, 28 * 28);
  EXPECT_LE(painted, 32 * 32);
}

TEST(Metafile, RegistryOpensBothKindsInAnyCase) {
  const std::string filter = GraphicFilter(GraphicClassOf<TGraphic>());
  EXPECT_NE(filter.find("Enhanced Metafiles (*.emf)|*.emf"), std::string::npos) << filter;
  EXPECT_NE(filter.find("Metafiles (*.wmf)|*.wmf"), std::string::npos) << filter;
  auto dir = std::filesystem::temp_directory_path() / ("vclmeta_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TMetafile m;
  DrawFrame(m, 64, 32);
  m.SaveToFile((dir / "a.EMF").string());
  TPicture p;
  p.LoadFromFile((dir / "a.EMF").string());
  ASSERT_NE(dynamic_cast<TMetafile*>(p.Graphic()), nullptr);
  EXPECT_EQ(p.Width(), 64);
  // A placeable Windows metafile: 2 x 1 inches at 100 units per inch.
  const uint16_t wmf[] = {0xCDD7, 0x9AC6, 0, 0, 0, 200, 100, 100, 0, 0, 0,  // placeable header
                          1, 9, 0x300, 12, 0, 0, 3, 0, 0,                     // header
                          3, 0, 0};                                           // EOF
  {
    TFileStream f((dir / "b.wmf").string(), fmCreate);
    f.WriteBuffer(wmf, sizeof wmf);
  }
  p.LoadFromFile((dir / "b.wmf").string());
  auto* w = dynamic_cast<TMetafile*>(p.Graphic());
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Enhanced());
  EXPECT_EQ(w->Width(), 192);
  EXPECT_EQ(w->Height(), 96);
  EXPECT_EQ(w->Inch(), 100);
  const auto back = Saved(*w);
  EXPECT_EQ(back, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(wmf),
                                       reinterpret_cast<const uint8_t*>(wmf) + sizeof wmf));
  // Not a metafile: the loader's error.
  {
    TFileStream f((dir / "c.wmf").string(), fmCreate);
    f.WriteBuffer("GIF89a and more bytes here", 26);
  }
  EXPECT_THROW(p.LoadFromFile((dir / "c.wmf").string()), EInvalidGraphic);
  std::filesystem::remove_all(dir);
}
