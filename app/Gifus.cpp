/*
 * Writes the flattened document as a GIF with the number of colours chosen by radio button.
 * Activation takes a private copy of the picture; the Save button lowers that copy to the chosen
 * depth, hands it to the GIF writer, drops it and closes with mrOk. Written turns true only once
 * the file has been saved.
 */
#include "app/Gifus.h"

#include <cstring>
#include <vector>

#include "app/MainUnit.h"
#include "components/PictureFileReader.h"
#include "imagelib/core/vuzevavir.h"
#include "pictures/VxGIF.h"

TGifType* GifType = nullptr;

namespace gifus_cpp {

// Lowers Picture to 8 bits with a palette learnt from its own colours (the
// image library's quantiser: its exact colours when there are at most 256,
// otherwise the neural network), not the fixed halftone palette, which
// posterises a photograph.
void ReduceTo256Colors(TBitmap* Picture) {
  // Three bytes per pixel, as the row copies below assume; an empty picture leaves here in this
  // format.
  Picture->SetPixelFormat(pf24bit);
  const int32_t w = Picture->Width(), h = Picture->Height();
  if (w <= 0 || h <= 0) return;
  TIEBitmap source(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(source.Scanline(y), Picture->ScanLine(y), size_t(w) * 3);
  TIEColorTripleRec palette[256] = {};
  // Fills palette with up to 256 colours; entries it does not set stay black from the initialiser.
  TIEQuantizer quantizer(&source, palette, 0, 256, -1, 0);
  // One byte per pixel without row padding: in a picture 100 wide, pixel (5, 2) is at 2 * 100 + 5
  // = 205.
  std::vector<uint8_t> indices(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const TIEColorTripleRec*>(source.Scanline(y));
    for (int32_t x = 0; x < w; ++x) indices[size_t(y) * size_t(w) + size_t(x)] = uint8_t(quantizer.RGBIndex(p[x]));
  }
  // The pixels and palette this conversion leaves are both replaced below, by the learnt palette
  // and its indices.
  Picture->SetPixelFormat(pf8bit);
  uint8_t rgb[256][3];
  for (int i = 0; i < 256; ++i) rgb[i][0] = palette[i].rgbtRed, rgb[i][1] = palette[i].rgbtGreen, rgb[i][2] = palette[i].rgbtBlue;
  PictureFileReader::SetBitmapPalette(Picture, rgb, 256);
  for (int32_t y = 0; y < h; ++y) std::memcpy(Picture->ScanLine(y), &indices[size_t(y) * size_t(w)], size_t(w));
}

}  // namespace gifus_cpp

TGifType::TGifType(TComponent* AOwner) : TForm(AOwner) {
  SetName("GifType");
  SetCaption("GIF Properties");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(220);
  SetClientHeight(170);
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetParent(this);
  GroupBox1->SetBounds(8, 8, 204, 112);
  GroupBox1->SetCaption("Set amount of colors");
  int32_t y = 20;
  // The captions do not follow the button numbers: RadioButton3 is 16 colours and RadioButton2 is
  // 256. BitBtn1Click relies on this pairing.
  for (auto [button, name, caption] : {std::tuple{&RadioButton1, "RadioButton1", "2"},
                                       std::tuple{&RadioButton3, "RadioButton3", "16"},
                                       std::tuple{&RadioButton2, "RadioButton2", "256"},
                                       std::tuple{&RadioButton4, "RadioButton4", "Auto"}}) {
    *button = new TRadioButton(this);
    (*button)->SetName(name);
    (*button)->SetParent(GroupBox1);
    (*button)->SetBounds(12, y, 180, 17);
    (*button)->SetCaption(caption);
    y += 22;
  }
  RadioButton4->SetChecked(true);
  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(72, 132, 75, 25);
  Button1->SetCaption("Save");
  Button1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

TGifType::~TGifType() = default;

void TGifType::FormActivate(TObject*) {
  Written = false;
  FPicture = std::make_unique<TBitmap>();
  // Lowering the depth works on this copy, so FlattenedPicture keeps its full colours.
  FPicture->Assign(MainForm->FlattenedPicture.get());
}

void TGifType::BitBtn1Click(TObject*) {
  // No copy is held before the first activation or after a finished save, so one is taken now.
  if (!FPicture) FormActivate(this);
  // Stays 24-bit when "Auto" is checked, which leaves the reduction to the GIF writer.
  TPixelFormat format = pf24bit;
  if (RadioButton1->Checked())
    format = pf1bit;
  else if (RadioButton3->Checked())
    format = pf4bit;
  else if (RadioButton2->Checked())
    format = pf8bit;
  // Only 256 colours get a learnt palette; 2 and 16 use the bitmap's own conversion.
  if (format == pf8bit)
    gifus_cpp::ReduceTo256Colors(FPicture.get());
  else
    FPicture->SetPixelFormat(format);
  VxGIF::TGIFImage gif;
  gif.Assign(FPicture.get());
  gif.SaveToFile(MainForm->SavePictureDialog1->FileName + ".gif");
  FPicture.reset();
  Written = true;
  ModalResult = mrOk;
}
