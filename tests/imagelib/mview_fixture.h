#pragma once
// A shown form holding one thumbnail view, for the thumbnail view's tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/iemio.h"
#include "imagelib/vect/iemview.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/HeadlessHarness.h"

namespace mview_test {

// A picture of one colour (blue, green, red).
inline std::unique_ptr<TIEBitmap> Solid(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r,
                                        TIEPixelFormat f = ie24RGB) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) bmp->SetPixel24(x, y, TIEColorTripleRec{b, g, r});
  if (f != ie24RGB) bmp->ConvertToPixelFormat(f);
  return bmp;
}

class MViewTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 900, 700);
    form->Show();
  }
  // A view whose client area is W x H, without scroll bars unless asked.
  TPictorMView* MakeView(int32_t W, int32_t H, TScrollStyle Bars = ssNone) {
    auto* v = new TPictorMView(form);
    v->SetBorderStyle(bsNone);
    v->SetScrollBars(Bars);
    v->SetBounds(0, 0, W, H);
    v->SetParent(form);
    Pump();
    return v;
  }
  // A view of thumbnails whose entries are the named files, laid out as
  // many columns as fit.
  TPictorMView* MakeFolderView(int32_t W, int32_t H, const std::vector<std::string>& Names, int32_t PoolSize) {
    TPictorMView* v = MakeView(W, H);
    v->StoreType = ietThumb;
    v->ThreadPoolSize = PoolSize;
    v->SetGridWidth(-1);
    v->LockPaint();
    for (const std::string& n : Names) {
      v->InsertImage(v->GetImageCount());
      v->SetImageFileName(v->GetImageCount() - 1, n);
    }
    v->UnlockPaint();
    return v;
  }
  // Count entries, each with a stored picture whose colour tells its number.
  void Fill(TPictorMView* v, int32_t Count) {
    v->LockPaint();
    for (int32_t i = 0; i < Count; ++i) {
      v->InsertImage(v->GetImageCount());
      auto b = Solid(20, 10, uint8_t(i), uint8_t(100 + i), 7);
      v->SetImageFromBitmap(v->GetImageCount() - 1, b.get());
    }
    v->UnlockPaint();
  }
  // The number a Fill picture carries, -1 without a stored picture.
  int32_t Mark(TPictorMView* v, int32_t Index) {
    if (!v->HasStoredImage(Index)) return -1;
    TIEBitmap* b = v->GetImageBitmap(Index);
    int32_t mark = b->GetPixel24(0, 0).rgbtBlue;
    v->ReleaseImageBitmap(Index, b, false);
    return mark;
  }
  TForm* form = nullptr;
};

}  // namespace mview_test
