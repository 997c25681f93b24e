#pragma once
// "GIF Properties": the number of colours of a GIF written by Save As.
#include <memory>

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TGifType : public TForm {
 public:
  explicit TGifType(TComponent* AOwner);
  ~TGifType() override;
  TGroupBox* GroupBox1 = nullptr;
  TRadioButton *RadioButton1 = nullptr, *RadioButton3 = nullptr, *RadioButton2 = nullptr, *RadioButton4 = nullptr;
  TButton* Button1 = nullptr;
  // True once the last showing wrote its file; closing the window unsaved
  // leaves it false.
  bool Written = false;

  void FormActivate(TObject* Sender);
  void BitBtn1Click(TObject* Sender);

 private:
  std::unique_ptr<TBitmap> FPicture;
};

extern TGifType* GifType;
