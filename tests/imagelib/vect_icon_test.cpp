// The system's error icon through the icon calls, and as a vector object's
// picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imagelib/vect/ievect.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"
#include "tests/imagelib/vect_fixture.h"

namespace vect_icon_test {

struct Bgr {
  int B, G, R;
};

Bgr At(TIEBitmap* B, int X, int Y) {
  const TIEColorTripleRec c = B->GetPixel24(X, Y);
  return {c.rgbtBlue, c.rgbtGreen, c.rgbtRed};
}

TEST(VectIcon, DrawIconExAndsTheMaskAndXorsTheImage) {
  // On a green background the mask keeps the corners green, the disc is red
  // and the cross at its centre white, at every asked size.
  for (int size : {16, 32, 48, 100}) {
    SCOPED_TRACE(size);
    auto icon = static_cast<HICON>(LoadImage(nullptr, uintptr_t(IDI_HAND), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    auto bmp = vect_fixture::WhiteImage(size + 10, size + 10);
    bmp->Fill(double(0x00C000));
    ASSERT_TRUE(DrawIconEx(bmp->VclBitmap()->Canvas()->Handle(), 5, 5, icon, 0, 0, 0, nullptr, DI_NORMAL));
    const int c = 5 + size / 2;
    const Bgr corner = At(bmp.get(), 5, 5), centre = At(bmp.get(), c, c), disc = At(bmp.get(), c, 5 + size / 10);
    EXPECT_EQ((std::vector<int>{corner.B, corner.G, corner.R}), (std::vector<int>{0, 0xC0, 0}));
    EXPECT_EQ((std::vector<int>{centre.B, centre.G, centre.R}), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ((std::vector<int>{disc.B, disc.G, disc.R}), (std::vector<int>{0, 0, 204}));
    // Nothing outside the icon's square.
    const Bgr outside = At(bmp.get(), 4, c);
    EXPECT_EQ((std::vector<int>{outside.B, outside.G, outside.R}), (std::vector<int>{0, 0xC0, 0}));
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));  // gone
  }
}

TEST(VectIcon, StretchingAndTheMaskOrImageAlone) {
  auto icon = static_cast<HICON>(LoadImage(nullptr, uintptr_t(OIC_HAND), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  ASSERT_NE(icon, nullptr);
  auto bmp = vect_fixture::WhiteImage(80, 80);
  bmp->Fill(double(0x00C000));
  HDC dc = bmp->VclBitmap()->Canvas()->Handle();
  // The 32-pixel system icon stretched to 64: its disc reaches (32, 2).
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 64, 64, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(At(bmp.get(), 32, 3).R, 204);
  EXPECT_EQ(At(bmp.get(), 66, 32).G, 0xC0);
  // The mask alone is copied: black where the icon paints, white elsewhere.
  bmp->Fill(double(0x00C000));
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_MASK));
  EXPECT_EQ(At(bmp.get(), 16, 16).G, 0);
  EXPECT_EQ(At(bmp.get(), 0, 0).G, 255);
  DestroyIcon(icon);
}

TEST(VectIcon, SharedIconsAndRefusals) {
  HANDLE a = LoadImage(nullptr, uintptr_t(IDI_HAND), IMAGE_ICON, 24, 24, LR_SHARED);
  HANDLE b = LoadImage(nullptr, uintptr_t(IDI_HAND), IMAGE_ICON, 24, 24, LR_SHARED);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(a)));
  // Still usable: shared icons are not freed.
  auto bmp = vect_fixture::WhiteImage(24, 24);
  EXPECT_TRUE(DrawIconEx(bmp->VclBitmap()->Canvas()->Handle(), 0, 0, static_cast<HICON>(b), 0, 0, 0, nullptr,
                         DI_NORMAL));
  EXPECT_EQ(LoadImage(nullptr, 32512, IMAGE_ICON, 16, 16, 0), nullptr);             // not a system icon here
  EXPECT_EQ(LoadImage(nullptr, uintptr_t(IDI_HAND), IMAGE_BITMAP, 16, 16, 0), nullptr);  // not an icon
  EXPECT_EQ(LoadImage(nullptr, uintptr_t(IDI_HAND), IMAGE_ICON, -1, 16, 0), nullptr);
  EXPECT_FALSE(DrawIconEx(bmp->VclBitmap()->Canvas()->Handle(), 0, 0, nullptr, 0, 0, 0, nullptr, DI_NORMAL));
}

TEST(VectIcon, ObjectPictureFromTheErrorIcon) {
  TPictorVect v(nullptr);
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekBITMAP);
  v.SetObjBitmapFromIcon(h, uintptr_t(IDI_HAND), 40, 30);
  TIEBitmap* pic = v.GetSharedBitmap(v.GetObj(h)->BitmapIndex);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Width(), 40);
  EXPECT_EQ(pic->Height(), 30);
  EXPECT_EQ(pic->PixelFormat(), ie24RGB);
  EXPECT_EQ(At(pic, 0, 0).G, 255);    // white where the mask keeps the background
  EXPECT_EQ(At(pic, 20, 3).R, 204);   // the disc, 15 pixels in radius
  EXPECT_EQ(At(pic, 20, 15).B, 255);  // the cross
  EXPECT_THROW(v.SetObjBitmapFromIcon(h, 1, 16, 16), EInvalidOperation);
  // The default object's picture is the same icon at 64 x 64.
  TIEBitmap* def = v.GetSharedBitmap(v.GetObj(IEV_DEFAULT)->BitmapIndex);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Width(), 64);
  EXPECT_EQ(At(def, 32, 32).B, 255);
  EXPECT_EQ(At(def, 32, 4).R, 204);
}

}  // namespace vect_icon_test
