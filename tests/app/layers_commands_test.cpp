// The main window's layer routines on small documents: Delete and the undo
// steps that follow it, the layer panel's controls, cropping to a layer,
// reordering, duplicating, flips and turns, flattening and counting colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/TextUnit.h"
#include "app/Turns.h"
#include "gfx32/Gfx32_Filters.h"
#include "tests/app/AppTestUtil.h"
#include "tests/support/PeerTool.h"

namespace layers_commands_test {

using namespace apptest;

// Every pixel distinct, alpha included, so a swapped axis or a lost channel shows.
void Numbered(TBitmap32* B, int32_t W, int32_t H, uint32_t Seed, bool Opaque) {
  B->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Red follows the column, green the row and blue their product, each wrapped to a byte. The
      // factors 37 and 53 are odd, so red repeats only after 256 columns and green after 256 rows.
      // The seed shifts all three: with seed 1, pixel (0, 0) is red 11, green 1, blue 7.
      const uint32_t rgb = (uint32_t(x * 37 + Seed * 11) & 0xFF) << 16 | (uint32_t(y * 53 + Seed) & 0xFF) << 8 |
                           (uint32_t(x * y + Seed * 7) & 0xFF);
      // Runs from 40 to 239, never 0 or 255, so an alpha that was dropped or forced to opaque
      // differs at every pixel. Pixel (6, 4) gets 40 + (78 + 116) % 200 = 234.
      const uint32_t a = Opaque ? 255u : uint32_t(40 + (x * 13 + y * 29) % 200);
      B->SetPixel(x, y, a << 24 | rgb);
    }
}

// Each test starts with an opaque numbered background of 40 x 30 and no layers. Many expected
// numbers below are worked out from that size.
class LayerCommands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Numbered(Background(), 40, 30, 1, true);
    // Any value but 777 would do here: 777 is what the handlers are expected to write when they
    // mark the document changed.
    F->ModifiedFlag = 100;
  }
  TBitmap32* Background() { return F->ImgView->Bitmap(); }
  TLayerCollection* Layers() { return F->ImgView->Layers(); }
  // The new layer goes on top, so its index is the number of layers added before it. The
  // collection owns it, and the pointer dies with Layers()->Clear() or a delete. W and H size the
  // bitmap while Loc says where it is shown; when the two sizes differ, the layer is stretched.
  TBitmapLayer* AddLayer(int32_t W, int32_t H, TFloatRectRec Loc, uint32_t Seed = 5, bool Opaque = false) {
    auto* l = Layers()->Add<TBitmapLayer>();
    Numbered(l->Bitmap(), W, H, Seed, Opaque);
    l->Bitmap()->SetDrawMode(dmBlend);
    l->SetLocation(Loc);
    l->SetScaled(true);
    return l;
  }
  // A step of Kind on Target with a picture the step can put back.
  void SetStep(TUndoStep& S, const std::string& Kind, int32_t Target) {
    S.Kind = Kind;
    S.Target = Target;
    S.Picture->SetSize(1, 1);
  }
};

// Exact comparison of floats is fine here: the expected values are whole numbers, halves and the
// like, or the very literal the layer was given, such as 12.4f.
bool SameLocation(const TFloatRectRec& a, const TFloatRectRec& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// --- the edge cases of the layer routines, as one table ----------------------------

TEST_F(LayerCommands, DeleteKeySecondTextLayerAndColourMatchTable) {
  struct Case {
    const char* What;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"the Delete key with no selected layer does nothing",
       [&] {
         AddLayer(4, 4, {0, 0, 4, 4});
         AddLayer(4, 4, {5, 5, 9, 9});
         F->SelectLayer(nullptr);
         // The key goes to the focused control, so without this the case could pass merely because
         // the image view never saw it.
         F->ImgView->SetFocus();
         Key(VK_DELETE);
         EXPECT_EQ(Layers()->Count(), 2);
       }},
      {"the Delete key removes exactly the selected layer and leaves none selected",
       [&] {
         // The middle one of three is deleted, so taking a neighbour instead shows in the
         // pointers: a stays at index 0 and c drops from 2 to 1.
         TBitmapLayer* a = AddLayer(4, 4, {0, 0, 4, 4});
         TBitmapLayer* b = AddLayer(4, 4, {5, 5, 9, 9});
         TBitmapLayer* c = AddLayer(4, 4, {9, 9, 13, 13});
         F->SelectLayer(b);
         F->ImgView->SetFocus();
         Key(VK_DELETE);
         ASSERT_EQ(Layers()->Count(), 2);
         EXPECT_EQ(Layers()->Items(0), a);
         EXPECT_EQ(Layers()->Items(1), c);
         EXPECT_EQ(F->SelectedLayer, nullptr);
       }},
      {"a second AddTextLayer while Add Text is open replaces the first text layer",
       [&] {
         AddLayer(4, 4, {0, 0, 4, 4});
         // Set by hand, as the dialog is not opened here. It records one layer before any text, so
         // the count of two after the first AddTextLayer must still be two after the second.
         F->LayerCountBeforeText = Layers()->Count();
         Texter->Rtf->Lines()->SetText("One");
         Texter->RenderIt(7);
         F->AddTextLayer(Texter);
         TCustomLayer* first = Layers()->Items(1);
         Texter->Rtf->Lines()->SetText("Two words");
         // The text has to be rendered before AddTextLayer, which takes the picture in
         // Texter->Image; the width compared at the end is that picture's.
         Texter->RenderIt(7);
         Texter->RenderIt(7);
         F->AddTextLayer(Texter);
         ASSERT_EQ(Layers()->Count(), 2);
         EXPECT_EQ(F->SelectedLayer, Layers()->Items(1));
         auto* second = dynamic_cast<TBitmapLayer*>(Layers()->Items(1));
         ASSERT_NE(second, nullptr);
         EXPECT_EQ(second->Bitmap()->Width(), Texter->Image->Bitmap()->Width());
         (void)first;
       }},
      {"MakeColorTransparent turns just the pixels of that colour transparent; alpha must match too",
       [&] {
         TBitmapLayer* l = AddLayer(5, 5, {0, 0, 5, 5});
         TBitmap32* p = l->Bitmap();
         // An opaque ground with two pixels of the wanted RGB side by side: (2, 2) matches in
         // full, (1, 2) differs in alpha.
         p->ClearWith(0xFF102030u);
         p->SetPixel(2, 2, 0xFF405060u);
         p->SetPixel(1, 2, 0x80405060u);  // same colour, other alpha: not matched
         F->SelectLayer(l);
         F->MakeColorTransparent(0xFF405060u);
         for (int y = 0; y < 5; ++y)
           for (int x = 0; x < 5; ++x) {
             const TColor32 c = p->GetPixel(x, y);
             const bool centre = x == 2 && y == 2;
             // Pixel (1, 2) went in with alpha 0x80 and is expected back with 255: pixels that do
             // not match come out opaque instead of keeping the alpha they had.
             EXPECT_EQ(c >> 24, centre ? 0u : 255u) << x << "," << y;
             // The matched pixel loses only its alpha; its RGB stays 0x405060.
             EXPECT_EQ(c & 0xFFFFFFu, (x == 2 || x == 1) && y == 2 ? 0x405060u : 0x102030u) << x << "," << y;
           }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Deselecting comes before Clear, otherwise the form would be left pointing at a layer that
    // has just been freed.
    F->SelectLayer(nullptr);
    Layers()->Clear();
    c.Run();
  }
}

// --- Delete keeps the undo and redo steps on their layers ------------------------

TEST_F(LayerCommands, DeleteRetargetsBothSteps) {
  // Target and Deleted are indices among three layers, with 777 as the Target that means the
  // background. A KindAfter of "none" means the step was dropped; its Target number is then left
  // as it was.
  struct Case {
    const char* Kind;
    int32_t Target, Deleted;
    const char* KindAfter;
    int32_t TargetAfter;
  };
  const Case cases[] = {
      {"effect", 1, 1, "none", 1},     // the step's own layer is gone
      {"geom", 2, 2, "none", 2},       //
      {"effect", 2, 0, "effect", 1},   // a layer below it went: it moves down
      {"geom", 2, 1, "geom", 1},       //
      {"effect", 0, 2, "effect", 0},   // a layer above it went: it stays
      {"effect", 777, 0, "effect", 777},  // the background never moves
      {"holst", 1, 1, "holst", 1},     // a step on the background keeps its picture
      {"crop", 0, 0, "crop", 0},
  };
  for (bool redo : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (redo ? "redo " : "undo ") << c.Kind << " target " << c.Target
                                      << " deleting " << c.Deleted);
      F->SelectLayer(nullptr);
      Layers()->Clear();
      for (int i = 0; i < 3; ++i) AddLayer(3, 3, {float(i), 0, float(i + 3), 3});
      // One table serves both steps. The step not under test is put on the background, where no
      // deletion may touch it, so a mix-up of the two shows as well.
      TUndoStep& step = redo ? F->Redo : F->Undo;
      TUndoStep& other = redo ? F->Undo : F->Redo;
      SetStep(step, c.Kind, c.Target);
      SetStep(other, "effect", 777);
      // mnDeleteClick works on the selected layer, so the one to go is chosen through the
      // selection.
      F->SelectLayer(dynamic_cast<TPositionedLayer*>(Layers()->Items(c.Deleted)));
      F->mnDeleteClick(F);
      EXPECT_EQ(step.Kind, c.KindAfter);
      EXPECT_EQ(step.Target, c.TargetAfter);
      EXPECT_EQ(other.Kind, "effect");
      EXPECT_EQ(other.Target, 777);
      EXPECT_EQ(Layers()->Count(), 2);
    }
}

TEST_F(LayerCommands, UndoAfterDeletingALowerLayerRestoresTheRightLayer) {
  AddLayer(3, 3, {0, 0, 3, 3}, 1);
  TBitmapLayer* top = AddLayer(3, 3, {4, 4, 7, 7}, 2);
  // A copy, because the flip below changes the layer's own bitmap.
  TBitmap32 before;
  before.Assign(top->Bitmap());
  F->SelectLayer(top);
  F->N53Click(F);  // flip, with an effect step on layer 1
  F->SelectLayer(dynamic_cast<TPositionedLayer*>(Layers()->Items(0)));
  // With layer 0 gone, the flipped layer moves from index 1 to 0, and the undo step has to move
  // with it. Had it kept target 1, the undo below would find no layer there.
  F->mnDeleteClick(F);
  ASSERT_EQ(Layers()->Count(), 1);
  F->N17Click(F);
  EXPECT_TRUE(top->Bitmap()->HasSameImage(&before));
}

// --- the layer panel ---------------------------------------------------------------

TEST_F(LayerCommands, OpacityAndInterpolationFollowTheirControlsAndMarkTheDocument) {
  TBitmapLayer* l = AddLayer(4, 4, {0, 0, 4, 4});
  F->ModifiedFlag = 100;
  F->SelectLayer(l);
  F->LayerOpacity->SetPosition(77);  // its OnChange
  EXPECT_EQ(l->Bitmap()->MasterAlpha(), 77u);
  EXPECT_EQ(F->ModifiedFlag, 777);

  // Back to 100 before each change, so that 777 can only come from the change just made.
  F->ModifiedFlag = 100;
  F->LayerInterpolate->SetChecked(true);  // its OnClick
  EXPECT_EQ(l->Bitmap()->StretchFilter(), sfLinear);
  EXPECT_EQ(F->ModifiedFlag, 777);
  F->ModifiedFlag = 100;
  // Switched off after having been on, so the click handler runs in both directions and sfNearest
  // is a result, not the value the layer began with.
  F->LayerInterpolate->SetChecked(false);
  EXPECT_EQ(l->Bitmap()->StretchFilter(), sfNearest);
  EXPECT_EQ(F->ModifiedFlag, 777);

  // With no layer selected the document is still marked changed.
  F->SelectLayer(nullptr);
  F->ModifiedFlag = 100;
  // The handlers are called directly: with nothing selected they have no bitmap to change, and
  // must still get through and set the flag.
  F->LayerInterpolateClick(F);
  EXPECT_EQ(F->ModifiedFlag, 777);
  F->ModifiedFlag = 100;
  F->LayerOpacityChange(F);
  EXPECT_EQ(F->ModifiedFlag, 777);
}

// --- crop to the selected layer -----------------------------------------------------

TEST_F(LayerCommands, CropToTheSelectedLayerClampsMovesLowerLayersAndUndoes) {
  TBitmap32 photo;
  photo.Assign(Background());
  TBitmapLayer* low = AddLayer(4, 4, {20, 20, 24, 24}, 2);
  // A positioned layer without a bitmap, to show that the crop shifts every kind of layer below
  // and not just pictures.
  auto* pos = Layers()->Add<TPositionedLayer>();
  pos->SetLocation({15, 12, 19, 16});
  // The layer reaches past the right and bottom edges (40 x 30).
  TBitmapLayer* top = AddLayer(30, 20, {12.4f, 9.6f, 52, 41}, 3);
  // Filled beforehand so that the check for an empty picture after the crop proves the crop
  // emptied it.
  F->EffectSourcePicture->SetSize(3, 3);
  F->SelectLayer(top);
  F->Button1->Click();

  // Left 12.4 rounds to 12 and top 9.6 to 10, while right 52 and bottom 41 are cut to the
  // picture's 40 and 30. That leaves 40 - 12 = 28 by 30 - 10 = 20.
  ASSERT_EQ(Background()->Width(), 28);
  ASSERT_EQ(Background()->Height(), 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 28; ++x) ASSERT_EQ(Background()->GetPixel(x, y), photo.GetPixel(x + 12, y + 10)) << x << "," << y;
  EXPECT_EQ(F->Undo.Kind, "crop");
  EXPECT_EQ(F->Undo.CropOffset.X, 12);
  EXPECT_EQ(F->Undo.CropOffset.Y, 10);
  // Lower layers move by the rounded offset, so they stay over the same part of the photo: 20 - 12
  // = 8 and 20 - 10 = 10 here, 15 - 12 = 3 and 12 - 10 = 2 for the next.
  EXPECT_TRUE(SameLocation(low->Location(), {8, 10, 12, 14}));
  EXPECT_TRUE(SameLocation(pos->Location(), {3, 2, 7, 6}));
  EXPECT_TRUE(SameLocation(top->Location(), {12.4f, 9.6f, 52, 41}));  // the topmost stays
  EXPECT_TRUE(low->Cropped());
  EXPECT_FALSE(top->Cropped());
  EXPECT_TRUE(F->EffectSourcePicture->Empty());
  EXPECT_EQ(F->StatusBar1->Panels()->Items(1)->Text(), "28x20");

  // Undo has to restore more than the background: the lower layers get the crop offset added back,
  // 8 + 12 = 20 and 10 + 10 = 20.
  F->N17Click(F);
  EXPECT_TRUE(Background()->HasSameImage(&photo));
  EXPECT_TRUE(SameLocation(low->Location(), {20, 20, 24, 24}));
  EXPECT_TRUE(SameLocation(pos->Location(), {15, 12, 19, 16}));
}

TEST_F(LayerCommands, CropToALayerOutsideThePictureChangesNothing) {
  TBitmap32 photo;
  photo.Assign(Background());
  // To the right of the 40 x 30 picture, above it, off its top left corner and below it. Each
  // leaves nothing of the picture inside the layer, so there is no size to crop to.
  const TFloatRectRec outside[] = {{50, 5, 60, 15}, {5, -20, 15, -2}, {-30, -30, -1, -1}, {10, 31, 20, 40}};
  for (const TFloatRectRec& r : outside) {
    SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom);
    F->SelectLayer(nullptr);
    Layers()->Clear();
    // Reset for each rectangle, so that an undo step left by a crop that should not happen is
    // noticed.
    F->Undo.Kind = "none";
    TBitmapLayer* l = AddLayer(4, 4, r);
    F->SelectLayer(l);
    F->Button1Click(F);
    EXPECT_TRUE(Background()->HasSameImage(&photo));
    EXPECT_EQ(F->Undo.Kind, "none");
    EXPECT_FALSE(l->Cropped());
  }
}

// --- the handlers without a control ---------------------------------------------------

TEST_F(LayerCommands, ReorderByTheSendersTag) {
  // As the table has it, tag 1 brings a layer to index 2 of 0 to 3, just under the top, from
  // either end; tag 2 sends it to the bottom; tags 3 and 4 move it one place up or down and leave
  // it alone at the ends.
  struct Case {
    int32_t Tag, From;
    int32_t To;
  };
  // Four layers; the selected one lands at To.
  const Case cases[] = {{1, 0, 2}, {1, 3, 2}, {2, 3, 0}, {2, 0, 0}, {3, 1, 2}, {3, 3, 3}, {4, 2, 1}, {4, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.Tag << " from " << c.From);
    F->SelectLayer(nullptr);
    Layers()->Clear();
    std::vector<TBitmapLayer*> ls;
    for (int i = 0; i < 4; ++i) ls.push_back(AddLayer(2, 2, {0, 0, 2, 2}, uint32_t(i)));
    // An effect step on another layer follows its layer.
    const int32_t watched = c.From == 0 ? 3 : 0;
    // The watched layer is never the one that moves. With tag 2 from 3, the moved layer goes to
    // index 0 and pushes the watched one from 0 to 1, so the step's target must become 1.
    SetStep(F->Undo, "effect", watched);
    F->SelectLayer(ls[size_t(c.From)]);
    // mnReorder tells its commands apart by the sender's Tag, so a bare menu item can stand for
    // each of them.
    TMenuItem sender(F);
    sender.Tag = c.Tag;
    F->mnReorder(&sender);
    EXPECT_EQ(ls[size_t(c.From)]->Index(), c.To);
    EXPECT_EQ(Layers()->Count(), 4);
    EXPECT_EQ(F->Undo.Target, ls[size_t(watched)]->Index());
  }
}

TEST_F(LayerCommands, DuplicateCopiesThePictureThirtyPixelsFurther) {
  TBitmapLayer* l = AddLayer(6, 5, {3.5f, 4, 9.5f, 9}, 4);
  // Set to something other than dmBlend, so that dmBlend on the copy shows the command sets it and
  // does not carry over the original's mode.
  l->Bitmap()->SetDrawMode(dmOpaque);
  F->SelectLayer(l);
  F->N88Click(F);
  ASSERT_EQ(Layers()->Count(), 2);
  auto* copy = dynamic_cast<TBitmapLayer*>(Layers()->Items(1));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(F->SelectedLayer, copy);
  EXPECT_TRUE(copy->Bitmap()->HasSameImage(l->Bitmap()));
  // The copy needs a bitmap of its own, or editing one layer would change the other.
  EXPECT_NE(copy->Bitmap(), l->Bitmap());
  EXPECT_EQ(copy->Bitmap()->DrawMode(), dmBlend);
  EXPECT_TRUE(copy->Scaled());
  EXPECT_TRUE(SameLocation(copy->Location(), {33.5f, 34, 39.5f, 39}));
  // Any other layer gives a positioned layer.
  auto* p = Layers()->Add<TPositionedLayer>();
  p->SetLocation({1, 2, 3, 4});
  F->SelectLayer(p);
  F->N88Click(F);
  // Index 3, after the first layer, its copy and the positioned layer added by hand.
  auto* pcopy = dynamic_cast<TPositionedLayer*>(Layers()->Items(3));
  ASSERT_NE(pcopy, nullptr);
  // A bitmap layer is a positioned layer too, so the cast above would succeed for either; this one
  // rules the bitmap layer out.
  EXPECT_EQ(dynamic_cast<TBitmapLayer*>(pcopy), nullptr);
  EXPECT_TRUE(SameLocation(pcopy->Location(), {31, 32, 33, 34}));
}

// numpy's flips and rotations of the layer's RGBA array, alpha included.
class LayerTurnsNumpy : public LayerCommands {
 protected:
  // Writes B as raw BGRA bytes, runs numpy's Op on it and reads the result back.
  bool Reference(TBitmap32* B, const std::string& Op, TBitmap32* Out) {
    const std::string in = PathOf("in.raw"), out = PathOf("out.raw");
    {
      // The stream lives in a block of its own, so it is flushed and closed before the script
      // opens the file.
      std::ofstream f(in, std::ios::binary);
      f.write(reinterpret_cast<const char*>(B->Bits()), std::streamsize(size_t(B->Width()) * size_t(B->Height()) * 4));
    }
    // Each pixel is read as one 32-bit number, so its four channels travel together. Rows come
    // first in numpy, hence reshape(h, w), and rot90 with -1 turns clockwise. The new width and
    // height are printed for the caller: a 7 x 4 picture turned gives "4 7".
    const std::string script =
        "import numpy as np, sys\n"
        "w, h, op = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]\n"
        "a = np.fromfile(sys.argv[4], dtype=np.uint32).reshape(h, w)\n"
        "r = {'flipud': np.flipud, 'fliplr': np.fliplr, 'cw': lambda x: np.rot90(x, -1), "
        "'ccw': lambda x: np.rot90(x, 1)}[op](a)\n"
        "np.ascontiguousarray(r).tofile(sys.argv[5])\n"
        "print(r.shape[1], r.shape[0])\n";
    const std::string py = PathOf("turn.py");
    WriteAll(py, script);
    auto r = RunCommand("/usr/bin/python3 " + ShellQuote(py) + " " + std::to_string(B->Width()) + " " +
                        std::to_string(B->Height()) + " " + Op + " " + ShellQuote(in) + " " + ShellQuote(out));
    // EXPECT followed by a return, because ASSERT can only be used in functions that return void
    // and this one returns bool.
    EXPECT_TRUE(r.Ok()) << std::string(r.Stderr.begin(), r.Stderr.end());
    if (!r.Ok()) return false;
    int w = 0, h = 0;
    if (std::sscanf(std::string(r.Stdout.begin(), r.Stdout.end()).c_str(), "%d %d", &w, &h) != 2) return false;
    Out->SetSize(w, h);
    const std::string data = ReadAll(out);
    // The file must hold exactly the pixels of the printed size, as the memcpy below reads and
    // writes that many bytes without a check of its own.
    if (data.size() != size_t(w) * size_t(h) * 4) return false;
    std::memcpy(Out->Bits(), data.data(), data.size());
    return true;
  }
};

TEST_F(LayerTurnsNumpy, FlipsAndTurnsOfTheSelectedLayer) {
  VELMORA_REQUIRE_PEER(HavePythonModules({"numpy"}), "python3 with numpy is not installed");
  // Turns marks the operations that swap width and height. They change the layer's Location too,
  // so their step is "geom", while a flip keeps the rectangle and records "effect".
  struct Case {
    const char* Op;
    std::function<void()> Handler;
    bool Turns;
    const char* UndoKind;
  };
  const Case cases[] = {{"flipud", [&] { F->N24Click(F); }, false, "effect"},
                        {"fliplr", [&] { F->N53Click(F); }, false, "effect"},
                        {"cw", [&] { F->N901Click(F); }, true, "geom"},
                        {"ccw", [&] { F->N902Click(F); }, true, "geom"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Op);
    F->SelectLayer(nullptr);
    Layers()->Clear();
    F->Undo.Kind = "none";
    // A lower layer that is not touched puts the one under test at index 1, so the step's target
    // cannot be right by being a default 0.
    AddLayer(3, 3, {0, 0, 3, 3});
    // Shown at 14 x 8, twice the bitmap's size, so a Location rebuilt from the bitmap alone would
    // come out wrong.
    TBitmapLayer* l = AddLayer(7, 4, {5.5f, 6, 19.5f, 14}, 9);
    l->Bitmap()->SetMasterAlpha(77);
    l->Bitmap()->SetStretchFilter(sfLinear);
    // The step held another picture before, of another size and settings.
    Numbered(F->Undo.Picture.get(), 2, 5, 3, true);
    // The step starts with a different size and alpha, so anything left over from its former
    // picture fails the checks below.
    F->Undo.Picture->SetMasterAlpha(200);
    TBitmap32 want, orig;
    // Same size and seed as the layer, so this is its picture before the turn, made without going
    // through the code under test.
    Numbered(&orig, 7, 4, 9, false);
    // The reference is made first, since the handler changes the layer's bitmap in place.
    ASSERT_TRUE(Reference(l->Bitmap(), c.Op, &want));
    F->SelectLayer(l);
    c.Handler();
    ASSERT_EQ(l->Bitmap()->Width(), want.Width());
    ASSERT_EQ(l->Bitmap()->Height(), want.Height());
    EXPECT_TRUE(l->Bitmap()->HasSameImage(&want));
    // The layer keeps its draw settings; the step keeps the picture with them.
    EXPECT_EQ(l->Bitmap()->MasterAlpha(), 77u);
    EXPECT_EQ(l->Bitmap()->StretchFilter(), sfLinear);
    EXPECT_EQ(l->Bitmap()->DrawMode(), dmBlend);
    EXPECT_TRUE(F->Undo.Picture->HasSameImage(&orig));
    EXPECT_EQ(F->Undo.Picture->MasterAlpha(), 77u);
    EXPECT_EQ(F->Undo.Picture->StretchFilter(), sfLinear);
    EXPECT_EQ(F->Undo.Picture->DrawMode(), dmBlend);
    EXPECT_EQ(F->Undo.Kind, c.UndoKind);
    EXPECT_EQ(F->Undo.Target, 1);
    EXPECT_EQ(F->SelectedLayer, l);
    // A turn keeps the top left corner and swaps the sides: 14 x 8 becomes 8 x 14, so right is 5.5
    // + 8 = 13.5 and bottom 6 + 14 = 20.
    EXPECT_TRUE(SameLocation(l->Location(), c.Turns ? TFloatRectRec{5.5f, 6, 13.5f, 20} : TFloatRectRec{5.5f, 6, 19.5f, 14}));
    // Undo puts the picture (and the Location) back.
    F->N17Click(F);
    EXPECT_TRUE(l->Bitmap()->HasSameImage(&orig));
    EXPECT_EQ(l->Bitmap()->MasterAlpha(), 77u);
    EXPECT_TRUE(SameLocation(l->Location(), {5.5f, 6, 19.5f, 14}));
    // Redo turns it again.
    F->N18Click(F);
    EXPECT_TRUE(l->Bitmap()->HasSameImage(&want));
  }
}

TEST_F(LayerCommands, FlattenBlendsEveryLayerIntoTheBackground) {
  // A half-transparent layer with its own alpha, at a whole-pixel place.
  TBitmapLayer* l = AddLayer(10, 8, {7, 5, 17, 13}, 6);
  l->Bitmap()->SetMasterAlpha(128);
  // A second layer at a fractional place, stretched, and a hidden one on top.
  TBitmapLayer* s = AddLayer(6, 5, {20.5f, 10.25f, 32.5f, 20.25f}, 8);
  s->Bitmap()->SetStretchFilter(sfLinear);
  // Opaque and over the top left corner, where the pixel check below expects the bare photo;
  // drawing it by mistake would show at once.
  AddLayer(5, 5, {0, 0, 5, 5}, 4, true)->SetVisible(false);
  TBitmap32 photo, layer, rendered;
  // Taken now because flattening overwrites the background and removes the layers, and the check
  // below needs both as they were.
  photo.Assign(Background());
  layer.Assign(l->Bitmap());
  // What FlattenPicture renders into a picture of its own (Save, Print...).
  F->FlattenPicture();
  rendered.Assign(F->FlattenedPicture.get());
  // Both steps refer to layers or a background that flattening replaces. They are given a kind
  // here so that their reset to "none" is visible.
  F->Undo.Kind = "effect";
  F->Redo.Kind = "holst";
  F->SelectLayer(l);
  F->mnFlattenClick(F);
  // Composed in place, the background is that picture byte for byte.
  EXPECT_TRUE(Background()->HasSameImage(&rendered));
  EXPECT_EQ(Background()->DrawMode(), dmOpaque);
  EXPECT_EQ(Layers()->Count(), 0);
  EXPECT_EQ(F->SelectedLayer, nullptr);
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->Redo.Kind, "none");
  ASSERT_EQ(Background()->Width(), 40);
  ASSERT_EQ(Background()->Height(), 30);
  int worst = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const TColor32 b = photo.GetPixel(x, y);
      TColor32 want = b;
      if (x >= 20 && y >= 10) continue;  // the stretched layer: compared above
      if (x >= 7 && x < 17 && y >= 5 && y < 13) {
        const TColor32 f = layer.GetPixel(x - 7, y - 5);
        // The pixel's alpha and the layer's master alpha multiply. The layer's first pixel has
        // alpha 40, so its weight is 40 / 255 * 128 / 255, about 0.08, and the photo keeps the
        // other 0.92.
        const double a = double(f >> 24) / 255.0 * 128.0 / 255.0;
        want = 0;
        for (int s = 0; s < 24; s += 8) {
          const double v = double((b >> s) & 0xFF) * (1 - a) + double((f >> s) & 0xFF) * a;
          want |= uint32_t(std::lround(v)) << s;
        }
      }
      const TColor32 got = Background()->GetPixel(x, y);
      for (int s = 0; s < 24; s += 8)
        worst = std::max(worst, std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)));
    }
  // One step per channel is allowed, as blending to whole bytes may round differently from the
  // floating-point sum here.
  EXPECT_LE(worst, 1);
}

// A background drawn blended (over the canvas colour) is flattened as
// FlattenPicture renders it, and the result is drawn as it stands.
TEST_F(LayerCommands, FlattenOfABlendedBackgroundGivesTheRenderedPicture) {
  // Every seventh pixel, opaque until now, keeps its colour and gets alpha 0x60. The clear pixel
  // set next is at index 1, which is (1, 0) and not one of these.
  for (int i = 0; i < 40 * 30; i += 7) Background()->Bits()[i] &= 0x60FFFFFFu;
  Background()->Bits()[1] = 0x00FFFFFFu;
  Background()->SetDrawMode(dmBlend);
  Background()->SetMasterAlpha(200);
  AddLayer(10, 8, {3, 4, 13, 12}, 6);
  TBitmap32 rendered;
  F->FlattenPicture();
  rendered.Assign(F->FlattenedPicture.get());
  // A clear pixel leaves the transparent black it is drawn over.
  EXPECT_EQ(rendered.GetPixel(1, 0), 0u);
  F->mnFlattenClick(F);
  EXPECT_EQ(Layers()->Count(), 0);
  EXPECT_TRUE(Background()->HasSameImage(&rendered));
  EXPECT_EQ(Background()->DrawMode(), dmOpaque);
  // The alpha of 200 is already in the flattened pixels. Kept as a setting, it would fade the
  // picture a second time whenever it was drawn blended.
  EXPECT_EQ(Background()->MasterAlpha(), 255u);
}

TEST_F(LayerCommands, N63MovesTheBackgroundIntoACentredLayer) {
  TBitmap32 photo;
  photo.Assign(Background());
  // Changed from opaque so that the dmOpaque expected afterwards must come from the command.
  Background()->SetDrawMode(dmBlend);
  F->N63Click(F);
  ASSERT_EQ(Layers()->Count(), 1);
  auto* l = dynamic_cast<TBitmapLayer*>(Layers()->Items(0));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(F->SelectedLayer, l);
  EXPECT_TRUE(l->Bitmap()->HasSameImage(&photo));
  EXPECT_EQ(Background()->DrawMode(), dmOpaque);
  // The background keeps its size and is cleared to white with alpha 0, not to opaque white.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Background()->GetPixel(x, y), 0x00FFFFFFu);
  // Only the size is compared, 40 x 30 for a bitmap of 40 x 30, so the layer is shown unstretched.
  const TFloatRectRec r = l->Location();
  EXPECT_FLOAT_EQ(r.Right - r.Left, 40);
  EXPECT_FLOAT_EQ(r.Bottom - r.Top, 30);
}

TEST_F(LayerCommands, UniqueColoursCountRgbAndIgnoreAlpha) {
  // 37 colours, each under several alphas; the layer adds one more.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // Each channel alone tells some of them apart.
      const uint32_t k = uint32_t(x + y * 40) % 37;
      // Splits k, 0 to 36, into three digits, one to a channel, so no two values share a colour. k
      // = 17 gives red 2 * 80 = 160, green 1 * 60 = 60 and blue 1 * 70 = 70. The 1200 pixels go
      // through all 37 values many times.
      Background()->SetPixel(x, y, 0xFF000000u | (k % 3 * 80) << 16 | (k / 3 % 4 * 60) << 8 | (k / 12 * 70));
    }
  EXPECT_EQ(TMainForm::CountUniqueColors(Background()), 37);
  TBitmap32 alphas;
  alphas.Assign(Background());
  // Alpha repeats every 256 pixels and the colour every 37, so each colour meets several alphas; a
  // count that included alpha would be far above 37.
  for (int i = 0; i < 40 * 30; ++i) alphas.Bits()[i] = (alphas.Bits()[i] & 0xFFFFFFu) | uint32_t(i % 256) << 24;
  EXPECT_EQ(TMainForm::CountUniqueColors(&alphas), 37);
  TBitmapLayer* l = AddLayer(2, 2, {0, 0, 2, 2});
  // Red is only ever 0, 80 or 160 in the background, so FE makes this a new colour. The four
  // pixels it covers have colours that also occur elsewhere, so none is lost and the total is 37 +
  // 1 = 38.
  l->Bitmap()->ClearWith(0xFFFEFDFCu);
  // Drawn as it stands, so this exact colour reaches the picture that is counted.
  l->Bitmap()->SetDrawMode(dmOpaque);
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Text, "The number of unique colors used in this image is 38.");
    return IDOK;
  });
  F->N72Click(F);
}

TEST_F(LayerCommands, HelperLayersAndTheirRemoval) {
  TBitmapLayer* kept = AddLayer(2, 2, {0, 0, 2, 2});
  F->N98Click(F);
  ASSERT_EQ(Layers()->Count(), 2);
  auto* magnifier = dynamic_cast<TPositionedLayer*>(Layers()->Items(1));
  // The Tag tells the helper layers apart, 3 for this one and 1 for the spiral below.
  EXPECT_EQ(magnifier->Tag, 3);
  EXPECT_EQ(F->SelectedLayer, magnifier);
  EXPECT_TRUE(SameLocation(magnifier->Location(), {0, 0, 40, 30}));
  F->mnSimpleDrawingClick(F);
  auto* spiral = dynamic_cast<TPositionedLayer*>(Layers()->Items(2));
  EXPECT_EQ(spiral->Tag, 1);
  const TFloatRectRec s = spiral->Location();
  EXPECT_FLOAT_EQ(s.Right - s.Left, 64);
  EXPECT_TRUE(spiral->Scaled());
  F->ImgView->Repaint();  // both paint handlers run
  // An effect step on the spiral follows it when the magnifier goes.
  SetStep(F->Undo, "effect", 2);
  // Takes out the magnifier from the middle, not the spiral on top of it. The spiral drops from
  // index 2 to 1, and the undo step has to follow.
  F->Button2Click(F);
  ASSERT_EQ(Layers()->Count(), 2);
  EXPECT_EQ(Layers()->Items(0), kept);
  EXPECT_EQ(Layers()->Items(1), spiral);
  EXPECT_EQ(F->Undo.Target, 1);
  EXPECT_EQ(F->SelectedLayer, nullptr);
}

TEST_F(LayerCommands, NewBitmapLayerFromAFileAndAFileThatCannotBeRead) {
  const std::string good = PathOf("layer.bmp"), bad = PathOf("bad.bmp");
  WriteBmp24(good, 6, 4, [](int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 60); });
  // Begins with the two letters of a bitmap file but has no header after them, so the name and the
  // first bytes look right and reading still fails.
  WriteAll(bad, "BM no picture here");
  AnswerFile(bad);
  // The exception reaches the caller, and the count below shows that no empty layer stays behind
  // from the failed load.
  EXPECT_ANY_THROW(F->mnNewBitmapLayerClick(F));
  EXPECT_EQ(Layers()->Count(), 0);
  AnswerFile(good);
  F->mnNewBitmapLayerClick(F);
  ASSERT_EQ(Layers()->Count(), 1);
  auto* l = dynamic_cast<TBitmapLayer*>(Layers()->Items(0));
  EXPECT_EQ(F->SelectedLayer, l);
  EXPECT_EQ(l->Bitmap()->Width(), 6);
  // Column 2 gives red 2 * 40 = 80 and row 3 blue 3 * 60 = 180. A 24-bit file has no alpha, so the
  // pixel must come in opaque or the blended layer would not be seen.
  EXPECT_EQ(l->Bitmap()->GetPixel(2, 3), 0xFF000000u | 80u << 16 | 180u);
  EXPECT_EQ(l->Bitmap()->DrawMode(), dmBlend);
}

}  // namespace layers_commands_test
