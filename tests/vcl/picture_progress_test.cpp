// A JPEG reports the start and end of its decoding; the picture and the image
// control pass the report on with the graphic as sender.
#include <gtest/gtest.h>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Jpeg.h"
#include "tests/support/HeadlessHarness.h"

namespace picture_progress_test {

class PictureProgress : public headless::FormTest {};

TEST_F(PictureProgress, ImageForwardsTheJpegDecodersStages) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(12, 8);
  TJPEGImage jpg;
  jpg.Assign(&src);
  TMemoryStream ms;
  jpg.SaveToStream(&ms);
  ms.SetPosition(0);
  TJPEGImage loaded;
  loaded.LoadFromStream(&ms);

  auto* image = Make<TImage>(Form, 0, 0, 50, 50);
  std::vector<TProgressStage> stages;
  TObject* sender = nullptr;
  TRect last;
  image->OnProgress = [&](TObject* Sender, TProgressStage Stage, uint8_t, bool, const TRect& R, const std::string&) {
    stages.push_back(Stage);
    sender = Sender;
    last = R;
  };
  image->Picture()->SetGraphic(&loaded);
  TBitmap canvas;
  canvas.SetSize(20, 20);
  canvas.Canvas()->Draw(0, 0, image->Picture()->Graphic());  // decodes
  EXPECT_EQ(stages, (std::vector<TProgressStage>{psStarting, psEnding}));
  EXPECT_EQ(sender, image->Picture()->Graphic());
  EXPECT_EQ(last, TRect(0, 0, 12, 8));
}

}  // namespace picture_progress_test
