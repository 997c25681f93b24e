#pragma once
// "JPEG Compression": the quality of a JPEG written by Save As.
#include "gfx32/Gfx32_RangeBars.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TCompress : public TForm {
 public:
  explicit TCompress(TComponent* AOwner);
  TLabel* Label1 = nullptr;
  TEdit* ImageWidth = nullptr;
  TUpDown* UpDown1 = nullptr;
  TGaugeBar* TrackBar1 = nullptr;
  TButton* Button1 = nullptr;
  // True once the last showing wrote its file.
  bool Written = false;

  void FormActivate(TObject* Sender);
  void TrackBar1Change(TObject* Sender);
  void UpDown1Click(TObject* Sender);
  void ImageWidthChange(TObject* Sender);
  void BitBtn1Click(TObject* Sender);

 private:
  bool FSyncing = false;
};

extern TCompress* Compress;
