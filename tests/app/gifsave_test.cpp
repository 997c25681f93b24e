// "GIF Properties" with 256 colours on a real photograph: the palette is
// learnt from the picture, so the GIF stays close to the photo (ImageMagick's
// adaptive 256-colour palette is the yardstick).
#include <cstdio>

#include "tests/app/AppTestUtil.h"
#include "tests/support/Corpus.h"
#include "tests/support/PeerTool.h"

using namespace apptest;

namespace gifsave_test {

class GifSave : public AppTest {};

TEST_F(GifSave, TwoHundredFiftySixColoursKeepAPhotographClose) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  OpenByDialog(vtest::CorporaRoot() + "/jpeg/pillow/flower2.jpg");
  ASSERT_FALSE(F->DocumentEmpty());
  const RgbaImage photo = ToRgba(F->ImgView->Bitmap());
  AnswerFile(PathOf("g"), 3);
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Form, GifType);
    GifType->RadioButton2->SetChecked(true);  // "256"
    GifType->Button1->Click();
    return int32_t(GifType->ModalResult);
  });
  F->N3Click(F);
  ASSERT_TRUE(std::filesystem::exists(PathOf("g.gif")));
  ASSERT_TRUE(RunCommand("convert " + ShellQuote(PathOf("g.gif")) + " " + ShellQuote(PathOf("g.png"))).Ok());
  const double ours = Psnr(photo, ReadPng(PathOf("g.png")));
  // The peer: the same pixels reduced to 256 colours by ImageMagick.
  ASSERT_TRUE(RunCommand("convert " + ShellQuote(vtest::CorporaRoot() + "/jpeg/pillow/flower2.jpg") +
                         " -colors 256 " + ShellQuote(PathOf("im.png")))
                  .Ok());
  const double peer = Psnr(photo, ReadPng(PathOf("im.png")));
  std::printf("256-colour GIF of flower2.jpg: %.1f dB, ImageMagick -colors 256: %.1f dB\n", ours, peer);
  // The fixed halftone palette gives about 26 dB here, ImageMagick 32.
  EXPECT_GT(ours, 30.0);
  EXPECT_GT(ours, peer - 1.0);
}

}  // namespace gifsave_test
