#include "app/Gifus.h"

#include "app/MainUnit.h"
#include "pictures/VxGIF.h"

TGifType* GifType = nullptr;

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
  FPicture->Assign(MainForm->FlattenedPicture.get());
}

void TGifType::BitBtn1Click(TObject*) {
  if (!FPicture) FormActivate(this);
  TPixelFormat format = pf24bit;
  if (RadioButton1->Checked())
    format = pf1bit;
  else if (RadioButton3->Checked())
    format = pf4bit;
  else if (RadioButton2->Checked())
    format = pf8bit;
  FPicture->SetPixelFormat(format);
  VxGIF::TGIFImage gif;
  gif.Assign(FPicture.get());
  gif.SaveToFile(MainForm->SavePictureDialog1->FileName + ".gif");
  FPicture.reset();
  Written = true;
  ModalResult = mrOk;
}
