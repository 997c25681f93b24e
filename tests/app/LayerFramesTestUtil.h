#pragma once
// The frames laid over the photo as one layer (Simple Frames, Masks, Vector
// Frames) and the Frame Browser, headless: a fixture with a photo as the
// document and small frame material written into the program folder
// before any browser lists it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/BrowserKit.h"
#include "app/Lite.h"
#include "app/MasFrame.h"
#include "app/Masked.h"
#include "app/Vector.h"
#include "gfx32/Gfx32_Layers.h"
#include "platform/vcl/Graphics.h"
#include "tests/app/EffectsTestUtil.h"

namespace layerframestest {

using namespace apptest;
using namespace effectstest;

// A 32-bit picture written as a 24-bit BMP (alpha dropped).
inline void WriteBmp(const std::string& Path, TBitmap32* B) {
  WriteBmp24(Path, B->Width(), B->Height(), [B](int x, int y) { return B->GetPixel(x, y) & 0xFFFFFFu; });
}

// A W x H frame: the left half red, the right half blue, a white window in
// the middle third.
inline void SplitFrame(const std::string& Path, int W, int H) {
  TMetafile m;
  m.SetWidth(W);
  m.SetHeight(H);
  {
    TMetafileCanvas c(&m, HDC{});
    c.Brush()->SetColor(clRed);
    c.FillRect(TRect(0, 0, W / 2, H));
    c.Brush()->SetColor(clBlue);
    c.FillRect(TRect(W / 2, 0, W, H));
    c.Brush()->SetColor(clWhite);
    c.FillRect(TRect(W / 3, H / 3, W - W / 3, H - H / 3));
  }
  m.SaveToFile(Path);
}

class LayerFrames : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetPhoto(30, 20);
  }
  TBitmap32* Background() { return F->ImgView->Bitmap(); }
  TLayerCollection* Layers() { return F->ImgView->Layers(); }
  TBitmapLayer* LayerAt(int32_t I) { return dynamic_cast<TBitmapLayer*>(Layers()->Items(I)); }
  // A fresh photo of W x H as the document: no layers, clean, no undo step.
  void SetPhoto(int W, int H, uint32_t Seed = 1) {
    F->SelectLayer(nullptr);
    Layers()->Clear();
    FillPattern(Background(), W, H, 255, Seed);
    F->ImgView->Changed();
    F->FramingMarker.clear();
    F->UnframedPicture->Assign(Background());
    F->Undo.Kind = "none";
    Photo.Assign(Background());
  }
  // A folder under the program folder, emptied.
  std::filesystem::path Folder(const std::string& Sub) {
    const std::filesystem::path p = Dir / Sub;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
  }
  // The next modal showing of Form runs Body (after the queue is pumped, so
  // its browser has listed its folder) and ends with Body's answer.
  void WhenShown(TForm* Form, std::function<int32_t()> Body) {
    QueueAnswer([this, Form, Body = std::move(Body)](TModalRequest& r) {
      EXPECT_EQ(r.Form, Form) << (r.Form ? r.Form->Name() : std::string("no form")) << " showed";
      Pump();
      return Body();
    });
  }
  // Form shown once and cancelled: its browser has listed its folder and
  // lists a folder named later at once.
  void ShowOnce(TForm* Form) {
    WhenShown(Form, [] { return int32_t(mrCancel); });
    Form->ShowModal();
  }
  // The next message box: its text is kept in Messages.
  void ExpectMessage() {
    QueueAnswer([this](TModalRequest& r) {
      EXPECT_EQ(r.Kind, mkMessageBox);
      Messages.push_back(r.Text);
      return int32_t(IDOK);
    });
  }
  void Press(TButton* B) { Click(B, 5, 5); }

  // A text-like layer at opacity 128, a hidden layer and an earlier frame,
  // the hidden one selected: what a tool's Cancel must bring back.
  struct TStack {
    std::vector<TCustomLayer*> Layers;
    std::vector<TBitmap32*> Copies;  // their pictures as they were
    std::vector<TFloatRectRec> Locations;
    ~TStack() {
      for (TBitmap32* b : Copies) delete b;
    }
  };
  void MakeStack(TStack& S) {
    const TFloatRectRec places[3] = {{3, 2, 13, 9}, {0, 0, 30, 20}, {-4, 1, 40, 25}};
    for (int i = 0; i < 3; ++i) {
      auto* l = new TBitmapLayer(Layers());
      FillPattern(l->Bitmap(), 6 + i, 4 + i, uint8_t(100 + 60 * i), 20 + uint32_t(i));
      l->Bitmap()->SetDrawMode(i == 2 ? dmBlend : dmOpaque);
      l->SetLocation(places[i]);
      l->SetScaled(i != 0);
      S.Layers.push_back(l);
      S.Locations.push_back(places[i]);
    }
    LayerAt(0)->Bitmap()->SetMasterAlpha(128);
    LayerAt(1)->SetVisible(false);
    for (TCustomLayer* l : S.Layers) {
      auto* c = new TBitmap32;
      c->Assign(static_cast<TBitmapLayer*>(l)->Bitmap());
      S.Copies.push_back(c);
    }
    F->SelectLayer(LayerAt(1));
  }
  // The stack is back exactly: the same layers in order, their pictures,
  // places, draw modes, opacities and visibility, the selection.
  void ExpectStack(const TStack& S, const std::string& What) {
    SCOPED_TRACE(What);
    ASSERT_EQ(Layers()->Count(), 3);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Layers()->Items(i), S.Layers[size_t(i)]) << "layer " << i;
      TBitmap32* b = LayerAt(i)->Bitmap();
      EXPECT_TRUE(SameBits(b, S.Copies[size_t(i)])) << "layer " << i;
      EXPECT_EQ(b->DrawMode(), i == 2 ? dmBlend : dmOpaque) << "layer " << i;
      EXPECT_EQ(b->MasterAlpha(), i == 0 ? 128u : 255u) << "layer " << i;
      EXPECT_EQ(LayerAt(i)->Visible(), i != 1) << "layer " << i;
      EXPECT_EQ(LayerAt(i)->Scaled(), i != 0) << "layer " << i;
      const TFloatRectRec& l = LayerAt(i)->Location();
      const TFloatRectRec& e = S.Locations[size_t(i)];
      EXPECT_TRUE(l.Left == e.Left && l.Top == e.Top && l.Right == e.Right && l.Bottom == e.Bottom) << "layer " << i;
    }
    EXPECT_EQ(F->SelectedLayer, S.Layers[1]);
  }
  // The one frame layer a tool lays: over the whole background, blended,
  // stretched linearly, scaled, selected.
  TBitmapLayer* ExpectFrameLayer() {
    EXPECT_EQ(Layers()->Count(), 1);
    if (Layers()->Count() != 1) return nullptr;
    TBitmapLayer* l = LayerAt(0);
    EXPECT_EQ(F->SelectedLayer, l);
    EXPECT_EQ(l->Bitmap()->DrawMode(), dmBlend);
    EXPECT_EQ(l->Bitmap()->StretchFilter(), sfLinear);
    EXPECT_TRUE(l->Scaled());
    const TFloatRectRec& r = l->Location();
    EXPECT_TRUE(r.Left == 0 && r.Top == 0 && r.Right == float(Background()->Width()) &&
                r.Bottom == float(Background()->Height()))
        << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    return l;
  }

  TBitmap32 Photo;
  std::vector<std::string> Messages;
};

}  // namespace layerframestest
